// Counts what a test runner's report says passed, failed and was skipped, so that the test
// command can say it per suite and fail on what the runner's own exit code lets through.
//
//   node scripts/suite-counts.mjs KIND REPORT [--name NAME] [--exit-code N] [--counts-to FILE]
//                                 [--file FILE]...
//
// KIND is tap (node --test's TAP reporter, with each test file given to the runner as a --file),
// junit (ctest --output-junit) or vitest (Vitest's JSON reporter). Prints each failed case and each skipped one with its reason, then
// "NAME: N passed, N failed, N skipped"; --counts-to writes "passed failed skipped", then the
// skips and then the failures, one a line, to FILE. A runner's non-zero exit code with no failure in its report counts as one failure, and
// so does a report that is missing or holds no test at all. Exits 1 when anything failed.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [kind, report, ...rest] = process.argv.slice(2);
const option = (name) => {
  const at = rest.indexOf(name);
  return at < 0 ? undefined : rest[at + 1];
};
const exitCode = Number(option('--exit-code') ?? 0);
const countsTo = option('--counts-to');
const name = option('--name') ?? kind;
// The test files the runner was given, as node names them in its report: from the folder it ran in.
const files = new Set(rest.flatMap((arg, at) => (at > 0 && rest[at - 1] === '--file' ? [resolve(arg)] : [])));

/** @type {{passed: number, failed: string[], skipped: string[]}} */
const counts = { passed: 0, failed: [], skipped: [] };

// node --test's TAP: every test, suite, hook failure and failed file is an "ok" or "not ok"
// line at its depth, followed by an indented YAML block. A suite whose own code or hook failed
// is "not ok" with a failureType other than subtestsFailed; a failed test inside a suite makes
// the suite "not ok" with subtestsFailed, which is not counted again. A file's own line is a
// top-level line named by the file's path, and shows when the file failed or held no test: Node
// 20 names it by the absolute path with no type, Node 22 by the path as given with type 'test',
// so it is known by its name being one of the files given, whatever the report says its type is.
// Such a line that is "ok" is a file without tests, which fails as a run without tests does.
function readTap(text) {
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const m = /^(\s*)(not ok|ok) \d+ - (.*)$/.exec(lines[i]);
    if (!m) continue;
    let name = m[3];
    let directive;
    const d = /^(.*?) # (SKIP|TODO)\b ?(.*)$/i.exec(name);
    if (d) {
      name = d[1];
      directive = { kind: d[2].toUpperCase(), reason: d[3].trim() };
    }
    name = name.replace(/\\#/g, '#');
    const yaml = {};
    if (lines[i + 1]?.trim() === '---') {
      for (let j = i + 2; j < lines.length && lines[j].trim() !== '...'; j++) {
        const field = /^\s*(type|failureType|error|location|signal):\s*(.*)$/.exec(lines[j]);
        if (!field || field[1] in yaml) continue;
        // A text of several lines is a block: its first line stands for it.
        const value = /^[|>][-+]?$/.test(field[2]) ? (lines[j + 1] ?? '').trim() : field[2];
        yaml[field[1]] = value.replace(/^'(.*)'$/, '$1');
      }
    }
    const isFile = m[1] === '' && files.has(resolve(name));
    // The file a case is in, where the report says it.
    const file = /([^/]+\.[cm]?js):\d+:\d+$/.exec(yaml.location ?? '')?.[1];
    if (file && !isFile) name = `${file}: ${name}`;
    if (directive) {
      counts.skipped.push(`${name}: ${directive.kind === 'TODO' ? 'todo' : 'skipped'}${directive.reason ? `, ${directive.reason}` : ', no reason given'}`);
    } else if (m[2] === 'not ok') {
      if (yaml.failureType !== 'subtestsFailed') {
        const what = yaml.failureType === 'hookFailed' ? 'a hook of' : yaml.failureType === 'cancelledByParent' ? 'cancelled:' : '';
        const why = [yaml.error, yaml.signal && yaml.signal !== '~' ? `killed by ${yaml.signal}` : ''].filter(Boolean).join(', ');
        counts.failed.push(`${what ? what + ' ' : ''}${name}${why ? ` (${why})` : ''}`);
      }
    } else if (isFile) {
      // A file that loaded and held no test: one of several that ran no case.
      counts.failed.push(`${name}: no test ran`);
    } else if (yaml.type !== 'suite') {
      counts.passed++;
    }
  }
}

const unescapeXml = (text) =>
  text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

// CTest's JUnit file: one testcase per test, status run, fail, notrun or disabled. A test that
// did not run is skipped only when it said so (its output matched its skip expression, or it
// exited with its skip code); one whose program is missing did not run either, and failed. A
// GoogleTest skip prints "<file>:<line>: Skipped", the reason, then "[  SKIPPED ]"; the reason
// is taken from there.
function readJunit(text) {
  for (const m of text.matchAll(/<testcase\s+name="([^"]*)"[^>]*\sstatus="([^"]*)"[^>]*>([\s\S]*?)<\/testcase>/g)) {
    const name = unescapeXml(m[1]);
    const status = m[2];
    const body = m[3];
    const out = unescapeXml(/<system-out>([\s\S]*?)<\/system-out>/.exec(body)?.[1] ?? '');
    const message = unescapeXml(/<skipped message="([^"]*)"/.exec(body)?.[1] ?? '');
    if (status === 'run') {
      counts.passed++;
    } else if (status === 'disabled') {
      counts.skipped.push(`${name}: disabled`);
    } else if (status === 'notrun' && /^(SKIP_REGULAR_EXPRESSION_MATCHED|SKIP_RETURN_CODE=)/.test(message)) {
      const said = /: Skipped\n([\s\S]*?)\n?\[ {2}SKIPPED \]/.exec(out)?.[1].trim();
      counts.skipped.push(`${name}: ${said || message}`);
    } else {
      counts.failed.push(`${name}${message ? ` (${message})` : ''}`);
    }
  }
}

// Vitest's JSON report: files, and in each the cases with their status. A file that failed to
// load or whose hooks failed has status "failed" with no failed case of its own.
function readVitest(text) {
  const data = JSON.parse(text);
  for (const file of data.testResults ?? []) {
    let failedHere = 0;
    for (const c of file.assertionResults ?? []) {
      const name = `${file.name}: ${c.fullName ?? c.title}`;
      if (c.status === 'passed') counts.passed++;
      else if (c.status === 'failed') (counts.failed.push(name), failedHere++);
      else counts.skipped.push(`${name}: ${c.status}`);
    }
    if (file.status === 'failed' && failedHere === 0) {
      counts.failed.push(`${file.name}${file.message ? ` (${String(file.message).split('\n')[0]})` : ''}`);
    }
  }
}

const readers = { tap: readTap, junit: readJunit, vitest: readVitest };
if (!readers[kind] || !report || (kind === 'tap' && files.size === 0)) {
  console.error('usage: suite-counts.mjs tap|junit|vitest REPORT [--name NAME] [--exit-code N] [--counts-to FILE] [--file FILE]...');
  process.exit(2);
}
if (!existsSync(report)) {
  counts.failed.push(`no report at ${report}`);
} else {
  try {
    readers[kind](readFileSync(report, 'utf8'));
  } catch (error) {
    counts.failed.push(`the report ${report} could not be read: ${error.message}`);
  }
}
if (counts.passed + counts.failed.length + counts.skipped.length === 0) counts.failed.push('no test ran');
if (exitCode !== 0 && counts.failed.length === 0) counts.failed.push(`the runner exited with ${exitCode} and no failure in its report`);

for (const name of counts.failed) console.log(`  failed: ${name}`);
for (const name of counts.skipped) console.log(`  skipped: ${name}`);
console.log(`${name}: ${counts.passed} passed, ${counts.failed.length} failed, ${counts.skipped.length} skipped`);
const line = `${counts.passed} ${counts.failed.length} ${counts.skipped.length}`;
if (countsTo) writeFileSync(countsTo, [line, ...counts.skipped, ...counts.failed].join('\n') + '\n');
process.exit(counts.failed.length ? 1 : 0);
