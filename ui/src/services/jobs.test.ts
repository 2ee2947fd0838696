import { beforeEach, describe, expect, it } from 'vitest';
import { mergeStatus, useJobsStore, type JobInfo, type JobStatus } from './jobs';

const queued: JobStatus = { state: 'queued' };
const run = (progress: number | null): JobStatus => ({ state: 'running', progress });
const done = (...outputs: string[]): JobStatus => ({ state: 'done', outputs });
const failed: JobStatus = { state: 'failed', error: 'boom' };
const cancelled: JobStatus = { state: 'cancelled' };

describe('mergeStatus', () => {
  it.each<[string, JobStatus | undefined, JobStatus, JobStatus]>([
    ['unknown job takes the incoming status', undefined, run(0.2), run(0.2)],
    ['queued gives way to running', queued, run(0), run(0)],
    ['queued gives way to a final state', queued, cancelled, cancelled],
    ['running ignores queued', run(0.4), queued, run(0.4)],
    ['running ignores lower progress', run(0.5), run(0.3), run(0.5)],
    ['running takes equal progress', run(0.5), run(0.5), run(0.5)],
    ['running takes higher progress', run(0.5), run(0.7), run(0.7)],
    ['running gives way to done', run(0.9), done('/o/a.pdf'), done('/o/a.pdf')],
    ['running gives way to failed', run(0.9), failed, failed],
    ['done never goes back to running', done('/o/a.pdf'), run(0.4), done('/o/a.pdf')],
    ['the first done stays', done('/o/first.pdf'), done('/o/second.pdf'), done('/o/first.pdf')],
    ['failed does not become cancelled', failed, cancelled, failed],
    ['cancelled does not become done', cancelled, done('/o/x.pdf'), cancelled],
  ])('%s', (_name, shown, incoming, expected) => {
    expect(mergeStatus(shown, incoming)).toEqual(expected);
  });
});

const job = (id: string, status: JobStatus, tool = 'pdf'): JobInfo => ({
  id,
  tool,
  inputs: [`/in/${id}.pdf`],
  outputDir: '/out',
  options: { op: 'merge' },
  status,
});

describe('JobsStore', () => {
  beforeEach(() => useJobsStore.setState({ jobs: new Map(), cleared: new Set(), early: new Map() }));
  const store = () => useJobsStore.getState();
  const statusOf = (id: string) => store().jobs.get(id)?.status;

  it('keeps the order in which jobs were first learned and keeps jobs missing from a later list', () => {
    store().sync([job('b', queued), job('a', queued)]);
    store().sync([job('c', queued), job('a', run(0.1))]);
    expect([...store().jobs.keys()]).toEqual(['b', 'a', 'c']);
    expect(statusOf('a')).toEqual(run(0.1));
  });

  it('a done status followed by an older list answer stays done', () => {
    store().sync([job('a', run(0.1))]);
    store().applyStatus('a', done('/out/a (merged).pdf'));
    store().sync([job('a', run(0.4))]);
    expect(statusOf('a')).toEqual(done('/out/a (merged).pdf'));
  });

  // The answer to a list and the events sent after it may reach the page in either order.
  it.each<[string, [string, JobStatus | number][], JobStatus, JobStatus]>([
    ['a job that finished before its list answer came shows done', [['status', done('/out/x.pdf')]], run(0), done('/out/x.pdf')],
    ['progress told before the list answer is kept', [['status', run(0)], ['progress', 0.5]], run(0.2), run(0.5)],
    ['a list that knows more wins', [['progress', 0.1]], done('/out/x.pdf'), done('/out/x.pdf')],
  ])('shows no job before a list adds it; %s', (_name, events, listed, expected) => {
    for (const [kind, value] of events) {
      if (kind === 'status') store().applyStatus('x', value as JobStatus);
      else store().applyProgress('x', value as number);
    }
    expect(store().jobs.has('x')).toBe(false);
    store().sync([job('x', listed)]);
    expect(statusOf('x')).toEqual(expected);
    // A later, older list changes nothing.
    store().sync([job('x', run(0.3))]);
    expect(statusOf('x')).toEqual(expected);
  });

  it('progress moves freely while running, never touches a finished job, and null keeps the last value', () => {
    store().sync([job('a', queued), job('c', cancelled)]);
    store().applyProgress('a', 0.5);
    store().applyProgress('a', 0.3);
    expect(statusOf('a')).toEqual(run(0.3));
    store().applyProgress('a', null);
    expect(statusOf('a')).toEqual(run(0.3));
    store().applyProgress('c', 0.9);
    expect(statusOf('c')).toEqual(cancelled);
  });

  it('clearFinished drops finished jobs of every tool and keeps the others', () => {
    store().sync([job('a', done()), job('b', run(0.2), 'video'), job('c', failed, 'image'), job('d', queued)]);
    store().clearFinished();
    expect([...store().jobs.keys()]).toEqual(['b', 'd']);
  });

  it('cleared jobs stay cleared when a later list still holds them; jobs finished after the clear stay shown', () => {
    store().sync([job('a', done()), job('b', run(0.2)), job('c', failed)]);
    store().clearFinished();
    // The program keeps every record: the list after the next start holds them all.
    store().sync([job('c', failed), job('a', done()), job('b', done()), job('d', queued)]);
    store().applyStatus('a', done());
    store().applyProgress('c', 0.5);
    expect([...store().jobs.keys()]).toEqual(['b', 'd']);
    expect(statusOf('b')).toEqual(done());
    store().clearFinished();
    store().sync([job('a', done()), job('b', done()), job('c', failed), job('d', run(0.1))]);
    expect([...store().jobs.keys()]).toEqual(['d']);
  });
});
