// The box a tool's page scrolls in: the shell's main area. Views that swap what they show inside
// one page (the PDF tool's chooser and card pages) set its position themselves.
import { createContext, type RefObject } from 'react';

export const ScrollAreaContext = createContext<RefObject<HTMLElement | null>>({ current: null });
