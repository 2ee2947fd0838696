import '@fontsource-variable/manrope';
import '@fontsource/jetbrains-mono/500.css';
import './styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { windowLabel } from './bridge';
import { followKeyboardUse } from './shell/keyboardUse';
import { watchTheme } from './shell/theme';
import { chooseView, standbyPage } from './views/chooseView';

watchTheme();
followKeyboardUse();
const { view, rootClasses } = chooseView(windowLabel(), standbyPage(location.search));
document.documentElement.classList.add(...rootClasses);
createRoot(document.getElementById('root')!).render(<StrictMode>{view}</StrictMode>);
