import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useJobsStore } from '../services/jobs';
import { useSettingsStore } from '../services/settings';
import { installFakeBridge, toolPageHandlers, type Handler } from '../test/fakeBridge';
import { fractionFrom, lineWidthFrom, pageFrom, spotOf, textSizeFrom } from './FillEditor';
import { PdfPage } from './PdfPage';

const FIELDS = [
  { name: 'name', kind: 'text', value: 'Ada', options: [], page: 1 },
  { name: 'agree', kind: 'checkbox', value: 'false', options: [], page: 1 },
  { name: 'size', kind: 'radio', value: 'Large', options: ['Small', 'Large'], page: 2 },
  { name: 'color', kind: 'choice', value: null, options: ['Red'], page: 2 },
];

function setup(overrides: Record<string, Handler> = {}) {
  const bridge = installFakeBridge({
    ...toolPageHandlers(),
    pdf_form_fields: () => FIELDS,
    'dialog.open': () => '/pictures/my sig.png',
    ...overrides,
  });
  render(<PdfPage />);
  return bridge;
}
type Bridge = ReturnType<typeof setup>;

const openCard = (name: string): void => void fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${name}`) }));
const drop = (bridge: Bridge, ...paths: string[]) =>
  act(async () => bridge.emit('velk://drag-drop', { paths, position: { x: 1, y: 1 } }));
const startButton = () => screen.getByRole('button', { name: 'Start' }) as HTMLButtonElement;
const change = (el: HTMLElement, value: string): void => void fireEvent.change(el, { target: { value } });
const box = (name: string) => screen.getByRole('spinbutton', { name }) as HTMLInputElement;
const shownSpot = (label: string) => {
  const select = screen.getByLabelText(label) as HTMLSelectElement;
  return select.options[select.selectedIndex].text;
};

async function sentOptions(bridge: Bridge): Promise<Record<string, unknown>> {
  await waitFor(() => expect(startButton().disabled).toBe(false));
  await act(async () => fireEvent.click(startButton()));
  const call = bridge.calls.filter((c) => c.name === 'enqueue_jobs').at(-1);
  expect(call).toBeDefined();
  return call!.args.options as Record<string, unknown>;
}

describe('stamp editor', () => {
  beforeEach(() => {
    useJobsStore.setState({ jobs: new Map() });
    useSettingsStore.setState({ outputDir: null, recursiveFolders: true, libreofficePath: null });
  });

  it('number card: styles and places as offered, a header only while ticked and written', async () => {
    const bridge = setup();
    openCard('Page numbers');
    await drop(bridge, '/a.pdf');
    const style = screen.getByLabelText('Number style') as HTMLSelectElement;
    expect([...style.options].map((o) => o.text)).toEqual(['3', 'Page 3', 'Page 3 of 12', '3 / 12', '- 3 -']);
    const where = screen.getByLabelText('Where') as HTMLSelectElement;
    expect([...where.options].map((o) => o.text)).toEqual(['Bottom centre', 'Bottom right', 'Bottom left', 'Top centre', 'Top right', 'Top left']);
    change(style, 'Page {n} of {total}');
    change(where, 'topRight');
    change(box('Start at'), '4.8');
    fireEvent.click(screen.getByLabelText('No number on the first page'));

    fireEvent.click(screen.getByRole('checkbox', { name: 'Header' }));
    expect(startButton().disabled).toBe(true);
    change(screen.getByRole('textbox', { name: 'Header' }), 'Q');
    await waitFor(() => expect(startButton().disabled).toBe(false));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Footer' }));
    change(screen.getByRole('textbox', { name: 'Footer' }), 'Draft');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Header' }));
    expect(screen.queryByRole('textbox', { name: 'Header' })).toBeNull();
    expect(await sentOptions(bridge)).toEqual({
      op: 'stamp',
      card: 'number',
      spec: { pageNumbers: { position: 'topRight', format: 'Page {n} of {total}', start: 4, skipFirst: true }, footer: 'Draft' },
    });
    change(box('Start at'), 'x');
    expect(box('Start at').value).toBe('0');
  });

  it('watermark card: Start waits for text; the strength stays within 5 to 60 %', async () => {
    const bridge = setup();
    openCard('Watermark');
    await drop(bridge, '/a.pdf');
    expect(startButton().disabled).toBe(true);
    expect(screen.getByText('15%')).toBeTruthy();
    const strength = screen.getByLabelText('Strength') as HTMLInputElement;
    change(strength, '2');
    expect(screen.getByText('5%')).toBeTruthy();
    change(strength, '90');
    expect(screen.getByText('60%')).toBeTruthy();
    change(screen.getByLabelText('Text'), 'DRAFT');
    expect(await sentOptions(bridge)).toEqual({ op: 'stamp', card: 'watermark', spec: { watermark: { text: 'DRAFT', opacity: 0.6 } } });
  });

  it('sign card: a picture is needed; page, spot and size set the signature', async () => {
    const bridge = setup();
    openCard('Sign');
    await drop(bridge, '/a.pdf');
    expect(startButton().disabled).toBe(true);
    change(screen.getByLabelText('Page'), '2');
    const pageBox = box('Page number');
    expect(pageBox.value).toBe('2');
    change(pageBox, '1');
    expect(box('Page number').value).toBe('2');
    change(box('Page number'), '7.9');
    change(screen.getByLabelText('Where'), 'middleRight');
    change(screen.getByLabelText('Size'), '40');
    expect(screen.getByText('40%')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Choose signature image…' })));
    expect(screen.getByRole('button', { name: 'my sig.png' })).toBeTruthy();
    expect(await sentOptions(bridge)).toEqual({
      op: 'stamp',
      card: 'sign',
      spec: { signature: { image: '/pictures/my sig.png', page: 7, x: 0.62, y: 0.45, width: 0.4 } },
    });
    expect(shownSpot('Where')).toBe('Middle right');
    change(screen.getByLabelText('Page'), '0');
    expect(screen.queryByRole('spinbutton', { name: 'Page number' })).toBeNull();
  });

  it('a cancelled picture dialog changes nothing', async () => {
    const bridge = setup({ 'dialog.open': () => null });
    openCard('Sign');
    await drop(bridge, '/a.pdf');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Choose signature image…' })));
    expect(screen.getByRole('button', { name: 'Choose signature image…' })).toBeTruthy();
    expect(startButton().disabled).toBe(true);
  });
});

describe('fill editor', () => {
  beforeEach(() => {
    useJobsStore.setState({ jobs: new Map() });
    useSettingsStore.setState({ outputDir: null, recursiveFolders: true, libreofficePath: null });
  });

  it('number boxes keep their ranges', () => {
    expect([pageFrom('0'), pageFrom('3.9'), pageFrom('x'), pageFrom('')]).toEqual([1, 3, 1, 1]);
    expect([fractionFrom('150'), fractionFrom('-4'), fractionFrom('8'), fractionFrom('x')]).toEqual([1, 0, 0.08, 0]);
    expect([textSizeFrom('0'), textSizeFrom('2'), textSizeFrom('200'), textSizeFrom('x'), textSizeFrom('14')]).toEqual([12, 4, 96, 12, 14]);
    expect([lineWidthFrom('0'), lineWidthFrom('0.1'), lineWidthFrom('30'), lineWidthFrom('x')]).toEqual([2, 0.25, 20, 2]);
    expect([spotOf(0.08, 0.06), spotOf(0.09, 0.06), spotOf(0.7, 0.9)]).toEqual(['topLeft', 'custom', 'bottomRight']);
  });

  it('lists the fields; a change enters "values" and enables Start; removing the PDF disables it', async () => {
    const bridge = setup();
    openCard('Fill & edit');
    expect(screen.getByText('Add one PDF to edit its pages.')).toBeTruthy();
    await drop(bridge, '/form.pdf');
    await screen.findByRole('group', { name: 'agree' });
    expect(bridge.calls.find((c) => c.name === 'pdf_form_fields')?.args).toEqual({ path: '/form.pdf' });
    expect(startButton().disabled).toBe(true);
    const agree = within(screen.getByRole('group', { name: 'agree' })).getByLabelText('Checked') as HTMLInputElement;
    expect(agree.checked).toBe(false);
    expect((screen.getByRole('textbox', { name: 'name' }) as HTMLInputElement).value).toBe('Ada');
    expect((within(screen.getByRole('radiogroup', { name: 'size' })).getByLabelText('Large') as HTMLInputElement).checked).toBe(true);
    expect(within(screen.getByRole('group', { name: 'color' })).getByText('—')).toBeTruthy();
    expect(screen.getAllByText('· p2')).toHaveLength(2);
    fireEvent.click(agree);
    await waitFor(() => expect(startButton().disabled).toBe(false));
    fireEvent.click(within(screen.getByRole('radiogroup', { name: 'size' })).getByLabelText('Small'));
    fireEvent.click(screen.getByRole('button', { name: 'Remove form.pdf' }));
    await waitFor(() => expect(startButton().disabled).toBe(true));
    await drop(bridge, '/form.pdf');
    expect(await sentOptions(bridge)).toEqual({ op: 'fill', spec: { values: { agree: 'true', size: 'Small' }, texts: [] } });
  });

  it('shows the form error or the empty form, and still adds text', async () => {
    const bridge = setup({
      pdf_form_fields: (a) => {
        if (a.path === '/locked.pdf') throw 'Unsupported or damaged file: this PDF is password-protected; unlock it first';
        return [];
      },
    });
    openCard('Fill & edit');
    await drop(bridge, '/locked.pdf');
    await screen.findByText(/password/);
    fireEvent.click(screen.getByRole('button', { name: 'Remove locked.pdf' }));
    await drop(bridge, '/plain.pdf');
    await screen.findByText('This PDF has no form fields. You can still add text below.');
    fireEvent.click(screen.getByRole('button', { name: '+ Add text' }));
    expect(startButton().disabled).toBe(true);
    change(screen.getByRole('textbox', { name: 'Text' }), 'Hello');
    change(box('Across %'), '8');
    change(box('Down %'), '6');
    expect(shownSpot('Where')).toBe('Top left');
    change(box('Across %'), '9');
    expect(shownSpot('Where')).toBe('Custom (%)');
    change(box('Across %'), '150');
    expect(box('Across %').value).toBe('100');
    change(box('Size'), '0');
    change(box('Page'), '2.5');
    change(screen.getByLabelText('Where'), 'bottomCenter');
    fireEvent.input(screen.getByLabelText('Colour'), { target: { value: '#AA0000' } });
    expect(await sentOptions(bridge)).toEqual({
      op: 'fill',
      spec: { values: {}, texts: [{ page: 2, x: 0.4, y: 0.9, text: 'Hello', size: 12, color: '#aa0000' }] },
    });
  });

  it('pictures and shapes: a shape past the edge keeps Start disabled; a highlight keeps its stroke', async () => {
    const bridge = setup({ pdf_form_fields: () => [] });
    openCard('Fill & edit');
    await drop(bridge, '/plain.pdf');
    fireEvent.click(screen.getByRole('button', { name: '+ Add picture' }));
    expect(startButton().disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Choose picture…' })));
    change(box('Width %'), '0');
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add shape' }));
    change(box('Across %'), '80');
    change(box('Width %'), '30');
    await waitFor(() => expect(startButton().disabled).toBe(true));
    change(box('Width %'), '20');
    expect(screen.getByLabelText('Filled')).toBeTruthy();
    change(box('Line width'), '0');
    change(screen.getByLabelText('Add shape'), 'highlight');
    expect(screen.queryByRole('spinbutton', { name: 'Line width' })).toBeNull();
    expect(screen.queryByLabelText('Filled')).toBeNull();
    expect(await sentOptions(bridge)).toEqual({
      op: 'fill',
      spec: {
        values: {},
        texts: [],
        images: [],
        shapes: [{ page: 1, kind: 'highlight', x: 0.8, y: 0.1, w: 0.2, h: 0.1, color: '#dc2626', filled: false, stroke: 2 }],
      },
    });
  });
});
