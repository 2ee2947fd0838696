import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { dropPaths, sentOptions, startButton } from '../test/toolPage';
import { aspectCrop, checkImageOptions, drawnCrop, fieldNumber, initialImageOptions, movedCrop, namePreview, turned } from './imageOptions';
import { ImagePage } from './ImagePage';

function setup(overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({
    ...toolPageHandlers(),
    model_status: () => [
      { id: 'background', bytes: 4_000_000, installed: true },
      { id: 'faces', bytes: 1_000_000, installed: true },
      { id: 'upscale', bytes: 60_000_000, installed: true },
    ],
    image_data_url: () => 'data:image/png;base64,iVBORw0KGgo=',
    'dialog.open': () => '/p/logo.png',
    ...overrides,
  });
  render(<ImagePage />);
  return bridge;
}
const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed');
const select = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('ImagePage', () => {
  it('starts with the start values, and presets show pressed while they hold', async () => {
    const bridge = setup();
    expect(pressed('Web (WebP 80)')).toBe('false');
    press('Email (JPG, max 1600px)');
    expect(pressed('Email (JPG, max 1600px)')).toBe('true');
    fireEvent.change(screen.getByLabelText('Quality'), { target: { value: '81' } });
    expect(pressed('Email (JPG, max 1600px)')).toBe('false');
    press('Email (JPG, max 1600px)');
    await dropPaths(bridge, '/p/a.png');
    expect(await sentOptions(bridge)).toEqual({
      format: 'jpg',
      quality: 80,
      resize: { mode: 'max', width: 1600, height: 1600 },
      background: '#ffffff',
      pdfMode: 'perImage',
      autoOrient: true,
      keepMetadata: false,
    });
  });

  it('sends the start object unchanged', async () => {
    const bridge = setup();
    await dropPaths(bridge, '/p/a.png');
    expect(await sentOptions(bridge)).toEqual(initialImageOptions());
  });

  it('disables Start for an empty max size, empty watermark text and an empty name pattern', async () => {
    const bridge = setup();
    await dropPaths(bridge, '/p/a.png');
    await waitFor(() => expect(startButton().disabled).toBe(false));
    select('Resize', 'max');
    fireEvent.change(screen.getByLabelText('W'), { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('H'), { target: { value: '' } });
    expect(startButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('W'), { target: { value: '7.9' } });
    expect(startButton().disabled).toBe(false);
    select('Watermark', 'text');
    expect(startButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Text'), { target: { value: '© Me' } });
    expect(startButton().disabled).toBe(false);
    fireEvent.click(screen.getByLabelText('Rename files'));
    expect(screen.getByText(/Example: IMG_2041-01/)).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox', { name: 'Rename files' }), { target: { value: '  ' } });
    expect(startButton().disabled).toBe(true);
  });

  it('PNG hides quality and background; the AI hints follow the format', () => {
    setup();
    expect(screen.getByLabelText('Quality')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Remove background'));
    expect(screen.getByText(/the rest becomes transparent/)).toBeTruthy();
    select('Convert to', 'jpg');
    expect(screen.getByLabelText('Background')).toBeTruthy();
    expect(screen.getByText(/the background becomes the colour above/)).toBeTruthy();
    select('Convert to', 'png');
    expect(screen.queryByLabelText('Quality')).toBeNull();
    expect(screen.queryByLabelText('Background')).toBeNull();
  });

  it('turns, flips and crops on the first picture; sliders of the watermark', async () => {
    const bridge = setup();
    press('Turn left');
    expect(screen.getByText('Turned 270°')).toBeTruthy();
    press('Crop');
    expect(screen.getByText('Add a picture first to draw the crop on it.')).toBeTruthy();
    await dropPaths(bridge, '/p/first.png', '/p/second.png');
    await waitFor(() => expect(screen.getByTestId('crop-box')).toBeTruthy());
    expect(bridge.calls.filter((c) => c.name === 'image_data_url').map((c) => c.args.path)).toEqual(['/p/first.png']);
    press('16:9');
    press('Flip across');
    select('Watermark', 'image');
    const size = screen.getByLabelText('Size') as HTMLInputElement;
    expect(size.max).toBe('60');
    fireEvent.change(screen.getByLabelText('Opacity'), { target: { value: '60' } });
    await act(async () => press('Choose logo…'));
    expect(screen.getByRole('button', { name: 'logo.png' })).toBeTruthy();
    const sent = (await sentOptions(bridge)) as Record<string, unknown>;
    expect(sent.rotate).toBe(270);
    expect(sent.flipH).toBe(true);
    expect(sent.crop).toEqual({ x: 0, y: 0.21875, w: 1, h: 0.5625 });  // P = 1 until the picture shows
    expect(sent.watermark).toEqual({ kind: 'image', path: '/p/logo.png', size: 20, opacity: 0.6, position: 'bottomRight' });
  });
});

describe('image option rules', () => {
  it('turning stays in quarter turns', () => {
    expect(turned(undefined, -90)).toBe(270);
    let r = 0;
    for (let i = 0; i < 4; ++i) r = turned(r, 90);
    expect(r).toBe(0);
  });
  it('names previews', () => {
    expect(namePreview('{name}-{n}', 'IMG_2041', 0, 12)).toBe('IMG_2041-01');
    expect(namePreview('a/b', 'IMG_2041', 0, 12)).toBe('a_b');
    expect(namePreview(' . ', 'IMG_2041', 0, 12)).toBe('IMG_2041');
  });
  it('crop arithmetic', () => {
    expect(aspectCrop(16 / 9, 4 / 3)).toEqual({ x: 0, y: 0.125, w: 1, h: 0.75 });
    expect(aspectCrop(1, 4 / 3).w).toBeCloseTo(0.75);
    expect(movedCrop({ x: 0.1, y: 0.1, w: 0.5, h: 0.5 }, { x: 0.2, y: 0.2 }, { x: 0.9, y: 0 })).toEqual({ x: 0.5, y: 0, w: 0.5, h: 0.5 });
    expect(drawnCrop({ x: 0.5, y: 0.5 }, { x: 0.505, y: 0.9 }, null, 1)).toBeNull();  // a click keeps the old area
    expect(drawnCrop({ x: 0.6, y: 0.8 }, { x: 0.2, y: 0.4 }, null, 1)).toEqual({ x: 0.2, y: expect.closeTo(0.4), w: expect.closeTo(0.4), h: expect.closeTo(0.4) });
    expect(fieldNumber('7.9')).toBe(7);
    expect(fieldNumber('0')).toBe(1);
    expect(fieldNumber('')).toBeUndefined();
    expect(checkImageOptions({ ...initialImageOptions(), rename: ' ' })).toBe(false);
  });
});
