import { HashRouter, Navigate, NavLink, Route, Routes } from 'react-router';
import { Settings } from 'lucide-react';
import { t } from '../services/texts';
import { SettingsPage } from '../settings/SettingsPage';
import { EditionIcon } from './EditionIcon';
import { editionDisplayName, editionTools, isStandalone } from './editions';
import { IntentListener } from './IntentListener';
import { CrashReporter } from '../notices/CrashReporter';
import { ReviewPrompt } from '../notices/ReviewPrompt';
import { UpdateBanner } from '../notices/UpdateBanner';
import { WhatsNewNotice } from '../notices/WhatsNewNotice';
import { useJobSync } from './JobSync';

function Header() {
  return (
    <header className="app-header">
      <div className="app-brand">
        <EditionIcon />
        <span>{editionDisplayName()}</span>
      </div>
      <NavLink
        to="/settings"
        className={({ isActive }) => (isActive ? 'icon-link active' : 'icon-link')}
        aria-label={t('app.settings')}
        title={t('app.settings')}
      >
        <Settings size={20} aria-hidden="true" />
      </NavLink>
    </header>
  );
}

function SideNav() {
  return (
    <nav className="side-nav" aria-label={t('app.toolsNav')}>
      {editionTools().map(({ id, icon: Icon }) => (
        <NavLink key={id} to={`/${id}`} className={({ isActive }) => (isActive ? 'nav-link active' : 'nav-link')}>
          <Icon size={18} aria-hidden="true" />
          <span>{t(`tools.${id}.name`)}</span>
        </NavLink>
      ))}
    </nav>
  );
}

function ShellBody() {
  useJobSync();
  const tools = editionTools();
  return (
    <>
      <IntentListener />
      <div className="app">
        <Header />
        <UpdateBanner />
        <WhatsNewNotice />
        <CrashReporter />
        <ReviewPrompt />
        <div className="app-row">
          {!isStandalone() && <SideNav />}
          <main className="app-main">
            <Routes>
              {tools.map(({ id, screen: Screen }) => (
                <Route key={id} path={`/${id}`} element={<Screen />} />
              ))}
              <Route path="/settings" element={<SettingsPage />} />
              <Route path="*" element={<Navigate to={`/${tools[0].id}`} replace />} />
            </Routes>
          </main>
        </div>
      </div>
    </>
  );
}

export function AppShell() {
  return (
    <HashRouter>
      <ShellBody />
    </HashRouter>
  );
}
