// The video compressor: one options object for every listed file, presets,
// a size estimate per row and the size reached per finished job.
import { createContext, useContext, useState } from 'react';
import { ProblemAlert } from '../tool/ProblemAlert';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { VIDEO_INPUTS } from '../video/mediaInputs';
import { CompressOptionsPanel } from './CompressOptionsPanel';
import { CompressResult } from './CompressResult';
import { checkCompressOptions, initialCompressOptions, type CompressOptions } from './compressOptions';
import { SizeEstimate } from './SizeEstimate';
import '../tool/toolOptions.css';

// The rows read the options from here, so a change re-asks their estimates
// without remounting them (the last text stays until the new answer).
const OptionsContext = createContext<CompressOptions>(initialCompressOptions());

function RowEstimate({ path }: { path: string }) {
  return <SizeEstimate path={path} options={useContext(OptionsContext)} />;
}

export function CompressPage() {
  const [options, setOptions] = useState<CompressOptions>(initialCompressOptions);
  const problem = checkCompressOptions(options);

  return (
    <div className="tool-screen">
      <ToolHeading tool="compress" />
      <OptionsContext.Provider value={options}>
        <ToolPage tool="compress" options={options} accept={VIDEO_INPUTS} canStart={problem === null} fileDetail={RowEstimate} jobDetail={CompressResult}>
          <CompressOptionsPanel options={options} onChange={setOptions} />
          <ProblemAlert problem={problem} />
        </ToolPage>
      </OptionsContext.Provider>
    </div>
  );
}
