import { Activity, lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { HashRouter, Link, Navigate, NavLink, Route, Routes, useLocation, useNavigate, type Location } from 'react-router';
import { Settings } from 'lucide-react';
import { t } from '../services/texts';
import { EditionIcon } from './EditionIcon';
import { editionDisplayName, editionTools, isStandalone } from './editions';
import { IntentListener } from './IntentListener';
import { CrashReporter } from '../notices/CrashReporter';
import { ReviewPrompt } from '../notices/ReviewPrompt';
import { UpdateBanner } from '../notices/UpdateBanner';
import { WhatsNewNotice } from '../notices/WhatsNewNotice';
import { useJobSync } from './JobSync';
import { useWindowZoom } from './windowZoom';
import { ScrollAreaContext } from '../tool/scrollArea';

const SETTINGS = '/settings';
const SettingsPage = lazy(() => import('../settings/SettingsPage').then((m) => ({ default: m.SettingsPage })));

function homeRoute(): string {
  return `/${editionTools()[0].id}`;
}

/** Starts fetching the page of the route a window opens on (a hash such as "#/pdf"), so it
 * arrives while the shell's first render runs instead of after it. */
export function preloadStartPage(hash: string): void {
  const path = hash.replace(/^#/, '').split('?')[0];
  if (path === SETTINGS) return;
  const tools = editionTools();
  (tools.find(({ id }) => path === `/${id}`) ?? tools[0]).preload();
}

/** Leaves the settings for the route the gear was pressed on, or the edition's tool when none is known. */
function useLeaveSettings(): () => void {
  const navigate = useNavigate();
  const location = useLocation();
  const cameFrom = (location.state as { from?: unknown } | null)?.from;
  return useCallback(() => {
    if (typeof cameFrom === 'string') navigate(-1);
    else navigate(homeRoute(), { replace: true });
  }, [navigate, cameFrom]);
}

function Header() {
  const location = useLocation();
  const inSettings = location.pathname === SETTINGS;
  const leave = useLeaveSettings();
  // The settings page goes with the control that had the focus in it: the keyboard comes back
  // to the gear that opened it rather than to the start of the window.
  const gear = useRef<HTMLAnchorElement>(null);
  const wasInSettings = useRef(inSettings);
  useEffect(() => {
    const left = wasInSettings.current && !inSettings;
    wasInSettings.current = inSettings;
    const active = gear.current?.ownerDocument.activeElement;
    if (left && (!active || active === gear.current?.ownerDocument.body)) gear.current?.focus({ preventScroll: true });
  }, [inSettings]);

  // Escape on the settings page goes back, unless a control inside it took the key.
  useEffect(() => {
    if (!inSettings) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) leave();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [inSettings, leave]);

  const onGear = (e: MouseEvent) => {
    if (!inSettings) return;
    e.preventDefault();
    leave();
  };

  return (
    <header className="app-header">
      <Link to={homeRoute()} className="app-brand">
        <EditionIcon />
        <span>{editionDisplayName()}</span>
      </Link>
      <NavLink
        ref={gear}
        to={SETTINGS}
        state={inSettings ? location.state : { from: location.pathname }}
        onClick={onGear}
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
        <NavLink
          key={id}
          to={`/${id}`}
          className={({ isActive }) => (isActive ? 'nav-link active' : 'nav-link')}
          // Named on hover too: a narrow window shows the icons only.
          title={t(`tools.${id}.name`)}
        >
          <Icon size={18} aria-hidden="true" />
          <span>{t(`tools.${id}.name`)}</span>
        </NavLink>
      ))}
    </nav>
  );
}

/**
 * The main area. A tool page that keeps work, once shown, stays for the life of the window: out of
 * sight it keeps its files, options and editors as they were (hidden, its effects and listeners
 * are stopped), and it keeps seeing the location it was last shown at, so a visit to the settings
 * changes nothing of it. Each route also gets back its scroll position.
 */
function MainArea() {
  const location = useLocation();
  const tools = editionTools();
  const active = tools.find(({ id }) => location.pathname === `/${id}`);
  const [shownAt, setShownAt] = useState<ReadonlyMap<string, Location>>(() => new Map());
  if (active?.keepsWork && shownAt.get(active.id) !== location) setShownAt(new Map(shownAt).set(active.id, location));

  const main = useRef<HTMLElement>(null);
  const scrolled = useRef(new Map<string, number>());
  const path = useRef(location.pathname);
  useLayoutEffect(() => {
    path.current = location.pathname;
    if (main.current) main.current.scrollTop = scrolled.current.get(location.pathname) ?? 0;
  }, [location.pathname]);

  return (
    <main className="app-main" ref={main} onScroll={(e) => scrolled.current.set(path.current, e.currentTarget.scrollTop)}>
      <ScrollAreaContext value={main}>
        {tools.map(({ id, screen: Screen }) => {
          const at = id === active?.id ? location : shownAt.get(id);
          if (!at) return null;
          return (
            <Activity key={id} mode={id === active?.id ? 'visible' : 'hidden'}>
              {/* The frame paints while a page's chunk is still on its way. */}
              <Suspense fallback={null}>
                <Routes location={at}>
                  <Route path={`/${id}`} element={<Screen />} />
                </Routes>
              </Suspense>
            </Activity>
          );
        })}
        {location.pathname === SETTINGS ? (
          <Suspense fallback={null}>
            <SettingsPage />
          </Suspense>
        ) : (
          !active && <Navigate to={homeRoute()} replace />
        )}
      </ScrollAreaContext>
    </main>
  );
}

function ShellBody() {
  useJobSync();
  useWindowZoom();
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
          <MainArea />
        </div>
      </div>
    </>
  );
}

export function AppShell() {
  // The window's title names the edition, as its header does.
  useEffect(() => {
    document.title = editionDisplayName();
  }, []);
  return (
    <HashRouter>
      <ShellBody />
    </HashRouter>
  );
}
