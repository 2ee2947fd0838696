import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, useSettingsStore } from '../services/settings';
import { useUpdateStore } from '../services/updates';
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

    await act(async () => fireEvent.change(select, { target: { value: '2' } }));
    expect(bridge.calls.at(-1)).toEqual({ name: 'set_app_prefs', args: { prefs: { parallelJobs: 2, hardwareEncoding: true } } });
    await act(async () => fireEvent.change(select, { target: { value: '0' } }));
    expect(bridge.calls.at(-1)!.args).toEqual({ prefs: { parallelJobs: null, hardwareEncoding: true } });

    refuse = true;
    await act(async () => fireEvent.change(select, { target: { value: '3' } }));
    expect(screen.getByRole('alert').textContent).toBe('parallel jobs must be between 1 and 16');
    expect(select.value).toBe('0');
  });

  it('says in About what engines could still reach, and nothing where they are fully confined', async () => {
    const notice =
      'Engines run without namespaces of their own on this system, as the kernel refuses them: an engine could reach the network';
    for (const said of [notice, '']) {
      installFakeBridge({
        app_prefs: () => ({ parallelJobs: null, hardwareEncoding: true }),
        'app.version': () => '1.0.0',
        'app.confinement': () => said,
        default_output_dir: () => '/out',
      });
      const { unmount } = render(<SettingsPage />);
      await screen.findByText('version 1.0.0');
      expect(screen.queryByText(/^Engines run/)?.textContent ?? '').toBe(said && `${said}.`);
      unmount();
    }
  });

  it('this edition leaves out the lines of the video and screenshot tools', async () => {
    installFakeBridge({
      app_prefs: () => ({ parallelJobs: null, hardwareEncoding: true }),
      'app.version': () => '1.0.0',
      default_output_dir: () => '/out',
    });
    render(<SettingsPage />);
    await screen.findByRole('heading', { name: 'Speed' });
    expect(screen.getByRole('combobox', { name: 'Files converted at the same time' })).toBeTruthy();
    expect(screen.queryByText(/H\.264/)).toBeNull();
    expect(screen.queryByText(/graphics card/)).toBeNull();
    expect(screen.queryByText('Screenshots and text never leave your computer.')).toBeNull();
  });

  it('checks for updates on demand and shows the answer or the failure', async () => {
    useUpdateStore.setState({ state: { at: 'idle' }, update: null, dismissed: false });
    let answer: () => unknown = () => null;
    let release: () => void = () => {};
    installFakeBridge({
      app_prefs: () => ({ parallelJobs: null, hardwareEncoding: true }),
      'app.version': () => '1.0.0',
      default_output_dir: () => '/out',
      'updater.check': () => new Promise((resolve, reject) => (release = () => {
        try {
          resolve(answer());
        } catch (e) {
          reject(e);
        }
      })),
    });
    render(<SettingsPage />);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByText('Check for updates')));
    expect((screen.getByText('Checking…') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release());
    expect(screen.getByText('You have the latest version.')).toBeTruthy();

    answer = () => ({ version: '1.2.0' });
    await act(async () => fireEvent.click(screen.getByText('Check for updates')));
    await act(async () => release());
    expect(screen.getByRole('button', { name: 'Version 1.2.0 is ready. Install and restart' })).toBeTruthy();

    answer = () => {
      throw 'updates are not configured in this build';
    };
    await act(async () => fireEvent.click(screen.getByText('Check for updates')));
    await act(async () => release());
    expect(screen.getByText('Could not check for updates: updates are not configured in this build')).toBeTruthy();
  });

  it('the crash-report switch shows and stores the consent', async () => {
    useSettingsStore.setState({ ...DEFAULT_SETTINGS });
    render(<SettingsPage />);
    const box = screen.getByRole('checkbox', { name: /Send anonymous crash reports/ }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    await act(async () => fireEvent.click(box));
    expect(useSettingsStore.getState().crashReports).toBe(true);
    expect(box.checked).toBe(true);
  });

  it.each([
    [false, 'The one-click installer is not available in this build.'],
    [true, 'Install LibreOffice for me (free, about 350 MB)'],
  ])('this edition sets LibreOffice here; the installer is offered only when the build has it (%s)', async (available, shown) => {
    installFakeBridge({
      'app.version': () => '1.0.0',
      default_output_dir: () => '/out',
      detect_libreoffice: () => null,
      libreoffice_installer_available: () => available,
    });
    render(<SettingsPage />);
    await screen.findByText((text) => text.startsWith(shown));
    expect(screen.getByText('PDF to Word, OpenDocument and rich text uses LibreOffice (free).')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose soffice…' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Same as the system' })).toBeTruthy();
    // No product address is set in this build: no link to one.
    expect(screen.queryByText(/velk-tools/)).toBeNull();
  });
});
