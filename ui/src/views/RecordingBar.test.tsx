import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { RecordingBar } from './RecordingBar';

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('RecordingBar', () => {
  it.each([
    [3599, '59:59'],
    [3600, '1:00:00'],
    [12.9, '0:12'],
  ])('shows %s s as %s', (elapsed, text) => {
    const bridge = installFakeBridge({}, 'recbar');
    render(<RecordingBar />);
    expect(screen.getByTestId('recbar-time').textContent).toBe('0:00');
    act(() => bridge.emit('recorder://tick', { state: 'recording', elapsed }));
    expect(screen.getByTestId('recbar-time').textContent).toBe(text);
  });

  it('pauses while recording and resumes while paused', async () => {
    const bridge = installFakeBridge({ recorder_pause: () => null, recorder_resume: () => null }, 'recbar');
    render(<RecordingBar />);
    fireEvent.click(button('Pause'));
    act(() => bridge.emit('recorder://tick', { state: 'paused', elapsed: 4 }));
    fireEvent.click(button('Resume'));
    expect(bridge.namesCalled()).toEqual(['recorder_pause', 'recorder_resume']);
  });

  it('a stop disables both buttons at once; a failed stop gives them back', async () => {
    let fail!: (e: string) => void;
    const bridge = installFakeBridge(
      { recorder_stop: () => new Promise((_, reject) => (fail = reject)) },
      'recbar',
    );
    render(<RecordingBar />);
    fireEvent.click(button('Stop'));
    fireEvent.click(button('Stop'));
    expect(bridge.namesCalled()).toEqual(['recorder_stop']);
    expect(button('Stop').disabled).toBe(true);
    expect(button('Pause').disabled).toBe(true);
    expect(screen.getByTestId('recbar-time').textContent).toBe('Saving the recording…');
    await act(async () => fail('nothing is being recorded'));
    expect(button('Stop').disabled).toBe(false);
    expect(button('Pause').disabled).toBe(false);
  });
});
