// The Help menu: four pages of the project, opened in the system browser. Their addresses are
// settings of the build, kept in the application's configuration beside the address pattern
// that the shell checks before it opens anything.
import configuration from '$config/kelvara.conf.json';

export interface HelpEntry {
  label: string;
  url: string;
}

type HelpKey = 'feedback' | 'tips' | 'releases' | 'latest';
const links: Record<HelpKey, string> = configuration.app.helpLinks;

/** The entries in menu order; `divider` marks where a divider line goes before an entry. */
export const HELP_ENTRIES: readonly (HelpEntry & { divider: boolean })[] = [
  { label: 'Leave feedback', url: links.feedback, divider: false },
  { label: 'Tips & tricks', url: links.tips, divider: false },
  { label: 'Releases', url: links.releases, divider: true },
  { label: 'View latest update', url: links.latest, divider: false }
];
