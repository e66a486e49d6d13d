// Checks that every suite the test command must run (tests/required-suites.txt) is there and ran
// at least one case, from the reports of the run, so that a deleted layer folder, end-to-end
// file or page suite, or a script suite emptied of its checks, fails the run by its name instead
// of dropping out of the summary.
//
//   node scripts/required-suites.mjs LIST --root ROOT [--ctest-tests JSON] [--ctest-junit XML]
//                                    [--vitest JSON] [--script-counts DIR] [--counts-to FILE]
//
// --ctest-tests is `ctest --show-only=json-v1` (which program each test runs), --ctest-junit the
// run's JUnit report, --vitest Vitest's JSON report, --script-counts a folder with NAME.counts
// ("passed failed") for each script suite that ran. A report that is not given or missing makes
// each suite that needs it fail. Prints each suite on disk that the list leaves out and each
// failure, then "required suites: N passed, N failed, 0 skipped"; --counts-to writes the counts
// and the failures as scripts/suite-counts.mjs does. Exits 1 when a required suite failed.
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { basename, join, relative } from 'node:path';

const [list, ...rest] = process.argv.slice(2);
const option = (name) => {
  const at = rest.indexOf(name);
  return at < 0 ? undefined : rest[at + 1];
};
const root = option('--root');
if (!list || !root) {
  console.error('usage: required-suites.mjs LIST --root ROOT [--ctest-tests JSON] [--ctest-junit XML] [--vitest JSON] [--script-counts DIR] [--counts-to FILE]');
  process.exit(2);
}

const read = (path) => (path && existsSync(path) ? readFileSync(path, 'utf8') : undefined);
const isFolder = (path) => existsSync(path) && statSync(path).isDirectory();
const filesIn = (folder, test) => (isFolder(folder) ? readdirSync(folder).filter(test).sort() : []);

/** @type {{kind: string, name: string}[]} */
const required = [];
for (const [at, raw] of readFileSync(list, 'utf8').split('\n').entries()) {
  const line = raw.trim();
  if (!line || line.startsWith('#')) continue;
  const m = /^(native|script|e2e|pages)\s+(\S+)$/.exec(line);
  if (!m) {
    console.error(`${list}:${at + 1}: not "KIND NAME" with KIND native, script, e2e or pages: ${line}`);
    process.exit(2);
  }
  required.push({ kind: m[1], name: m[2] });
}

// The cases each native layer's program ran: the test list says which program a test runs, the
// JUnit report which tests ran.
function nativeCases() {
  const tests = read(option('--ctest-tests'));
  const junit = read(option('--ctest-junit'));
  if (tests === undefined || junit === undefined) return undefined;
  const program = new Map();
  for (const test of JSON.parse(tests).tests ?? []) {
    const layer = /^kelvara_tests_(.+)$/.exec(basename(test.command?.[0] ?? ''))?.[1];
    if (layer) program.set(test.name, layer);
  }
  const cases = new Map();
  for (const m of junit.matchAll(/<testcase\s+name="([^"]*)"[^>]*\sstatus="([^"]*)"/g)) {
    const name = m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
    const layer = program.get(name);
    if (layer && m[2] !== 'disabled' && m[2] !== 'notrun') cases.set(layer, (cases.get(layer) ?? 0) + 1);
  }
  return cases;
}

// The cases each page suite ran, by its path under web/.
function pageCases() {
  const text = read(option('--vitest'));
  if (text === undefined) return undefined;
  const cases = new Map();
  for (const file of JSON.parse(text).testResults ?? []) {
    cases.set(relative(join(root, 'web'), file.name), (file.assertionResults ?? []).length);
  }
  return cases;
}

const native = nativeCases();
const pages = pageCases();
const scriptCounts = option('--script-counts');

/** The reason a required suite failed, or undefined when it ran. */
function failure({ kind, name }) {
  if (kind === 'native') {
    const folder = join(root, 'tests/native', name);
    if (!isFolder(folder)) return `the native suite tests/native/${name}/ is missing`;
    if (!native) return `the native suite tests/native/${name}/: no CTest report to say that it ran`;
    if (!native.get(name)) return `the native suite tests/native/${name}/ (kelvara_tests_${name}) ran no test`;
  } else if (kind === 'script') {
    const path = `tests/scripts/${name}.test.sh`;
    if (!existsSync(join(root, path))) return `the script suite ${path} is missing`;
    const counts = read(scriptCounts && join(scriptCounts, `${name}.counts`));
    if (counts === undefined) return `the script suite ${path} gave no counts`;
    const [passed, failed] = counts.trim().split(/\s+/).map(Number);
    if (!(passed + failed > 0)) return `the script suite ${path} ran no check`;
  } else if (kind === 'e2e') {
    // Whether each file ran a case is in the end-to-end suite's own verdict (scripts/node-suite.sh).
    if (!existsSync(join(root, 'tests/e2e', name))) return `the end-to-end file tests/e2e/${name} is missing`;
  } else if (kind === 'pages') {
    if (!existsSync(join(root, 'web', name))) return `the page suite web/${name} is missing`;
    if (!pages) return `the page suite web/${name}: no Vitest report to say that it ran`;
    if (!pages.get(name)) return `the page suite web/${name} ran no test`;
  }
  return undefined;
}

// The suites on disk, so that one the list leaves out is named.
function onDisk() {
  const found = [];
  for (const folder of filesIn(join(root, 'tests/native'), (n) => n !== 'support' && isFolder(join(root, 'tests/native', n))))
    found.push({ kind: 'native', name: folder });
  for (const file of filesIn(join(root, 'tests/scripts'), (n) => n.endsWith('.test.sh')))
    found.push({ kind: 'script', name: file.slice(0, -'.test.sh'.length) });
  for (const file of filesIn(join(root, 'tests/e2e'), (n) => n.endsWith('.test.mjs'))) found.push({ kind: 'e2e', name: file });
  const walk = (dir) => {
    for (const entry of filesIn(join(root, 'web', dir), () => true)) {
      const path = dir ? `${dir}/${entry}` : entry;
      if (isFolder(join(root, 'web', path))) walk(path);
      else if (entry.endsWith('.test.ts')) found.push({ kind: 'pages', name: path });
    }
  };
  walk('src');
  walk('tests');
  return found;
}

const failed = required.map(failure).filter(Boolean);
const passed = required.length - failed.length;
const listed = new Set(required.map(({ kind, name }) => `${kind} ${name}`));
for (const { kind, name } of onDisk()) {
  if (!listed.has(`${kind} ${name}`)) console.log(`  note: "${kind} ${name}" runs but is not in ${relative(root, list) || list}: add it, so that its loss would fail the run`);
}
if (required.length === 0) failed.push(`${list} names no suite`);

for (const why of failed) console.log(`  failed: ${why}`);
console.log(`required suites: ${passed} passed, ${failed.length} failed, 0 skipped`);
const countsTo = option('--counts-to');
if (countsTo) writeFileSync(countsTo, [`${passed} ${failed.length} 0`, ...failed].join('\n') + '\n');
process.exit(failed.length ? 1 : 0);
