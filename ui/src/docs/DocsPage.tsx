// The document converter: one target for every listed file, the check of
// what can become what, and the LibreOffice panel.
import { useState } from 'react';
import { useSettingsStore } from '../services/settings';
import { t } from '../services/texts';
import { ProblemAlert } from '../tool/ProblemAlert';
import { formatOperation } from '../tool/formatOperation';
import { ToolPage } from '../tool/ToolPage';
import { ToolHeading } from '../tools/ToolHeading';
import { checkDocs, DOC_INPUTS, DOC_TARGETS, type DocTarget } from './docsCheck';
import { LibreOfficePanel } from './LibreOfficePanel';
import { useLibreOfficeDetection } from './useLibreOfficeDetection';
import type { DocOptions } from '../generated/docsOptions';

/** What Start sends: the target, and the chosen LibreOffice when there is one. */
export function docOptions(format: DocTarget, libreofficePath: string | null): DocOptions {
  return libreofficePath === null ? { format } : { format, libreofficePath };
}

const DOCS_OPERATION = formatOperation('docs');

export function DocsPage() {
  const [target, setTarget] = useState<DocTarget>('pdf');
  const [files, setFiles] = useState<string[]>([]);
  const libreofficePath = useSettingsStore((s) => s.libreofficePath);
  const { detected, redetect } = useLibreOfficeDetection();
  const problem = checkDocs(files, target, typeof detected === 'string');

  return (
    <div className="tool-screen">
      <ToolHeading tool="docs" />
      <ToolPage
        tool="docs"
        options={docOptions(target, libreofficePath)}
        accept={DOC_INPUTS}
        canStart={detected !== undefined && problem === null}
        onFilesChange={setFiles}
        jobOperation={DOCS_OPERATION}
        // LibreOffice tells nothing of its progress on a document until it has written it.
        runningText={t('docs.converting')}
      >
        <section className="docs-options" aria-label={t('docs.options')}>
          <label className="field">
            <span>{t('docs.format')}</span>
            <select value={target} onChange={(e) => setTarget(e.target.value as DocTarget)}>
              {DOC_TARGETS.map((f) => (
                <option key={f} value={f}>
                  {t(`docs.formatNames.${f}`)}
                </option>
              ))}
            </select>
          </label>
          <LibreOfficePanel
            detected={detected}
            onRedetect={redetect}
            offerInstall={target === 'pdf' || problem === 'docs.pdfNeedsLo'}
          />
          <ProblemAlert problem={problem} />
        </section>
      </ToolPage>
    </div>
  );
}
