import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { SettingsPage } from './SettingsPage';

describe('SettingsPage', () => {
  it('sends the whole record on a change and shows the old value again when the program refuses', async () => {
    let stored = { parallelJobs: null as number | null, hardwareEncoding: true };
    let refuse = false;
    const bridge = installFakeBridge({
      app_prefs: () => stored,
      'app.version': () => '1.0.0',
      default_output_dir: () => '/out',
      set_app_prefs: (a) => {
        if (refuse) throw 'Invalid options: parallel jobs must be between 1 and 16';
        stored = a.prefs as typeof stored;
        return stored;
      },
    });
    render(<SettingsPage />);
    await act(async () => {});
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect(select.value).toBe('0');
    expect(screen.getByText('version 1.0.0')).toBeTruthy();
    expect(screen.queryByText('Documents')).toBeNull();

    await act(async () => fireEvent.change(select, { target: { value: '2' } }));
    expect(bridge.calls.at(-1)).toEqual({ name: 'set_app_prefs', args: { prefs: { parallelJobs: 2, hardwareEncoding: true } } });
    await act(async () => fireEvent.change(select, { target: { value: '0' } }));
    expect(bridge.calls.at(-1)!.args).toEqual({ prefs: { parallelJobs: null, hardwareEncoding: true } });

    refuse = true;
    await act(async () => fireEvent.click(screen.getByRole('checkbox')));
    expect(screen.getByRole('alert').textContent).toBe('parallel jobs must be between 1 and 16');
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
  });
});
