// The video compressor: one options object for every listed file, presets,
// a size estimate per row and the size reached per finished job.
import { useCallback, useState } from 'react';
import type { JobInfo } from '../services/jobs';
import { ProblemAlert } from '../tool/ProblemAlert';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { CompressOptionsPanel } from './CompressOptionsPanel';
import { CompressResult } from './CompressResult';
import { checkCompressOptions, initialCompressOptions, type CompressOptions } from './compressOptions';
import { SizeEstimate } from './SizeEstimate';
import '../tool/toolOptions.css';

export function CompressPage() {
  const [options, setOptions] = useState<CompressOptions>(initialCompressOptions);
  const problem = checkCompressOptions(options);
  // The row detail sees the options through a stable component made per options object.
  const Estimate = useCallback(({ path }: { path: string }) => <SizeEstimate path={path} options={options} />, [options]);
  const Result = useCallback(({ job }: { job: JobInfo }) => <CompressResult job={job} />, []);

  return (
    <div className="tool-screen">
      <ToolHeading tool="compress" />
      <ToolPage tool="compress" options={options} canStart={problem === null} fileDetail={Estimate} jobDetail={Result}>
        <CompressOptionsPanel options={options} onChange={setOptions} />
        <ProblemAlert problem={problem} />
      </ToolPage>
    </div>
  );
}
