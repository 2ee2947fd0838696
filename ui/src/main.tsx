import '@fontsource-variable/manrope';
import '@fontsource/jetbrains-mono/500.css';
import './styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { windowLabel } from './bridge';
import { watchTheme } from './shell/theme';
import { chooseView } from './views/chooseView';

watchTheme();
const { view, rootClasses } = chooseView(windowLabel());
document.documentElement.classList.add(...rootClasses);
createRoot(document.getElementById('root')!).render(<StrictMode>{view}</StrictMode>);
