import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '$tests/support/fakeHost';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import type { PostprocessorEntry } from '$lib/model/project';
import { exportProject, ImportForm } from './actions.svelte';
import { exportRoots, NO_RUN_LIST, ProjectExporter, replaceQuestion } from './archive';

const FIXTURE = readFileSync('src/lib/stores/project/fixtures/small.kvproj', 'utf8');
const ARCHIVE_FILTER = [{ name: 'BZip2 Compressed Archive', extensions: ['bzip2'] }];
const run = (dir: string): PostprocessorEntry => ({ group: '', name: 'r', dir });

describe('roots of an export', () => {
  it.each([
    [
      'a run beside the project',
      'C:\\work\\Demo.kvproj',
      [run('simulations\\Demo\\run1')],
      ['C:\\work\\simulations\\Demo\\run1']
    ],
    [
      'a run on another drive',
      'C:\\work\\Demo.kvproj',
      [run('D:\\runs\\run1'), run('d:\\x')],
      ['D:\\runs\\run1', 'd:\\x']
    ],
    [
      'a drive with "/" is not absolute',
      'C:\\work\\Demo.kvproj',
      [run('D:/runs/run1')],
      ['C:\\work\\D:/runs/run1']
    ],
    [
      'two backslashes are not absolute',
      'C:\\work\\Demo.kvproj',
      [run('\\\\server\\r')],
      ['C:\\work\\\\\\server\\r']
    ],
    ['a path from the root of this machine', '/home/u/Demo.kvproj', [run('/data/run1')], ['/data/run1']],
    [
      'a project path with "/"',
      '/home/u/Demo.kvproj',
      [run('simulations\\Demo\\a')],
      ['/home/u\\simulations\\Demo\\a']
    ],
    ['a project path without a folder', 'Demo.kvproj', [run('a')], ['Demo.kvproj\\a']],
    [
      'empty, missing and null entries skipped',
      'C:\\p.kvproj',
      [run(''), null, { group: '', name: 'n' } as PostprocessorEntry],
      []
    ],
    ['the same dir twice stays twice', 'C:\\w\\p.kvproj', [run('r'), run('r')], ['C:\\w\\r', 'C:\\w\\r']]
  ])('%s', (_, projectPath, runs, rest) => {
    expect(exportRoots(projectPath, runs)).toEqual([projectPath, ...rest]);
  });
});

let fake: FrameHost;
let store: ProjectStore;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  fake = new FrameHost(['/documents', '/work']);
  fake.writeFile('/work/Demo.kvproj', FIXTURE);
  setHost(fake);
  store = new ProjectStore();
  await store.load('/work/Demo.kvproj');
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setHost(null);
  consoleError.mockRestore();
});

/** Puts a file into the folder of each listed run of the open project, so that the folders are there. */
function makeRunFolders(): void {
  for (const r of store.active.data.postprocessor)
    fake.writeFile(`/work/${r.dir.replaceAll('\\', '/')}/utPelmin.txt`, 'r');
}

describe('Export project', () => {
  it('asks for the archive in Documents and sends the project file and its runs', async () => {
    store.active.data.postprocessor.push(run('simulations\\Demo\\c'));
    makeRunFolders();
    fake.answers.push('/documents/Demo.bzip2');
    await exportProject(store);
    await settle();
    expect(fake.asked).toEqual([['save', { filters: ARCHIVE_FILTER, defaultPath: '/documents' }]]);
    expect(fake.commands.at(-1)).toEqual([
      'export_bzip2',
      {
        roots: ['/work/Demo.kvproj', ...store.active.data.postprocessor.map((r) => `/work\\${r.dir}`)],
        destinationFile: '/documents/Demo.bzip2'
      }
    ]);
  });

  it('cancelled, sends nothing', async () => {
    await exportProject(store);
    await settle();
    expect(fake.commands).toEqual([]);
  });

  it('tells the user the command failed', async () => {
    makeRunFolders();
    fake.answers.push('/nowhere/Demo.bzip2');
    fake.commandAnswer = async () => {
      throw 'Failed to create archive file: "/nowhere/Demo.bzip2"';
    };
    await exportProject(store);
    await settle();
    expect(fake.messages).toEqual([
      'Export project failed: Failed to create archive file: "/nowhere/Demo.bzip2"'
    ]);
  });

  it.each([
    [
      'two groups with the same run names',
      'simulations\\Demo\\a\\Frequency4',
      'simulations\\Demo\\b\\Frequency4',
      '"/work/simulations/Demo/a/Frequency4" and "/work/simulations/Demo/b/Frequency4"'
    ],
    [
      'a single run and a group run',
      'simulations\\Demo\\Frequency4',
      'simulations\\Demo\\sweep\\Frequency4',
      '"/work/simulations/Demo/Frequency4" and "/work/simulations/Demo/sweep/Frequency4"'
    ]
  ])('refuses %s, which one archive folder cannot hold apart', async (_, first, second, shown) => {
    store.active.data.postprocessor.push({ group: 'a', name: 'Frequency4', dir: first });
    store.active.data.postprocessor.push({ group: 'b', name: 'Frequency4', dir: second });
    fake.answers.push('/documents/Demo.bzip2');
    await exportProject(store);
    await settle();
    expect(fake.commands).toEqual([]);
    expect(fake.messages).toEqual([
      `Export project failed: The run folders ${shown} have the same name "Frequency4": ` +
        'an archive holds one run folder of each name, and its import would mix the two.'
    ]);
  });

  it('sends runs whose folders differ in their last names, and the same folder listed twice', async () => {
    store.active.data.postprocessor.push(
      run('simulations\\Demo\\s\\Frequency4'),
      run('simulations\\Demo\\s\\Frequency40')
    );
    store.active.data.postprocessor.push(run('simulations\\Demo\\s\\Frequency4'));
    makeRunFolders();
    fake.answers.push('/documents/Demo.bzip2');
    await exportProject(store);
    await settle();
    expect(fake.messages).toEqual([]);
    expect(fake.commands.at(-1)?.[0]).toBe('export_bzip2');
  });

  it.each([
    [
      ['simulations\\Demo\\gone'],
      'The folder of the run "gone" is missing: "/work/simulations/Demo/gone". ' +
        'Delete the run in Simulations on the Results page, then export again.'
    ],
    [
      ['simulations\\Demo\\gone', 'simulations\\Demo\\lost'],
      'The folders of the runs "gone", "lost" are missing: "/work/simulations/Demo/gone", ' +
        '"/work/simulations/Demo/lost". Delete these runs in Simulations on the Results page, then export again.'
    ]
  ])('refuses runs whose folders are gone (%j), naming each, and sends nothing', async (dirs, text) => {
    makeRunFolders();
    for (const dir of dirs)
      store.active.data.postprocessor.push({ group: '', name: dir.split('\\').at(-1)!, dir });
    fake.answers.push('/documents/Demo.bzip2');
    await exportProject(store);
    await settle();
    expect(fake.commands).toEqual([]);
    expect(fake.messages).toEqual([`Export project failed: ${text}`]);
    // Told before the save dialog, which is never shown for a project that cannot be exported.
    expect(fake.asked).toEqual([]);
  });

  it('refuses a run folder removed while the save dialog was up, and sends nothing', async () => {
    store.active.data.postprocessor.push(run('simulations\\Demo\\c'));
    makeRunFolders();
    fake.answers.push('/documents/Demo.bzip2');
    const save = fake.dialog.save;
    fake.dialog.save = async (options) => {
      const answer = await save(options);
      fake.remove('/work/simulations/Demo/c');
      return answer;
    };
    await exportProject(store);
    await settle();
    expect(fake.asked).toHaveLength(1);
    expect(fake.commands).toEqual([]);
    expect(fake.messages).toEqual([
      'Export project failed: The folder of the run "r" is missing: "/work/simulations/Demo/c". ' +
        'Delete the run in Simulations on the Results page, then export again.'
    ]);
  });

  it('fails before the command for a project without a list of runs', async () => {
    const project = { ...store.active, data: { ...store.active.data, postprocessor: undefined } };
    await expect(
      new ProjectExporter('/work/Demo.kvproj').export(project as never, '/a.bzip2')
    ).rejects.toThrow(NO_RUN_LIST);
    expect(fake.commands).toEqual([]);
  });
});

describe('Import dialog', () => {
  it('does nothing while a field is empty', async () => {
    const form = new ImportForm();
    form.archive = '/documents/Demo.bzip2';
    expect(await form.submit(store)).toBe(false);
    form.archive = '';
    form.destination = '/work/in';
    expect(await form.submit(store)).toBe(false);
    expect(fake.commands).toEqual([]);
  });

  it('imports with the fields as typed and opens the project it wrote, keeping the fields', async () => {
    fake.writeFile('/work/in/Imported.kvproj', FIXTURE.replace('Nozzle ümlaut', 'Imported'));
    fake.commandAnswer = async () => '/work/in/Imported.kvproj';
    const form = new ImportForm();
    form.archive = ' /documents/Demo.bzip2';
    form.destination = '/work/in';
    expect(await form.submit(store)).toBe(true);
    await settle();
    expect(fake.commands).toEqual([
      [
        'import_bzip2',
        { archiveFile: ' /documents/Demo.bzip2', destinationFolder: '/work/in', replaceExisting: false }
      ]
    ]);
    expect(fake.questions).toEqual([]);
    expect(store.activePath).toBe('/work/in/Imported.kvproj');
    expect(store.active.name).toBe('Imported');
    expect([form.archive, form.destination]).toEqual([' /documents/Demo.bzip2', '/work/in']);
  });

  it.each([
    ['Cancel', false],
    [null, false],
    ['Replace', true]
  ])('asks before replacing files the folder holds; %j imports: %j', async (answer, imported) => {
    fake.writeFile('/work/in/Imported.kvproj', FIXTURE.replace('Nozzle ümlaut', 'Imported'));
    fake.commandAnswer = async (_, args) =>
      (args as { replaceExisting?: boolean }).replaceExisting === false
        ? { replaces: 3, projectFile: 'Imported.kvproj' }
        : '/work/in/Imported.kvproj';
    fake.buttons.push(answer);
    const form = new ImportForm();
    form.archive = '/documents/Demo.bzip2';
    form.destination = '/work/in';
    expect(await form.submit(store)).toBe(true);
    await settle();
    expect(fake.questions).toEqual([
      [
        'The folder "/work/in" already holds 3 files that the import would replace, the project file "Imported.kvproj" among them. Replace them?',
        { title: 'Kelvara', kind: 'warning', buttons: ['Cancel', 'Replace'] }
      ]
    ]);
    const sent = fake.commands.map(([, args]) => args);
    const plain = { archiveFile: '/documents/Demo.bzip2', destinationFolder: '/work/in' };
    expect(sent).toEqual(
      imported ? [{ ...plain, replaceExisting: false }, plain] : [{ ...plain, replaceExisting: false }]
    );
    expect(store.activePath).toBe(imported ? '/work/in/Imported.kvproj' : '/work/Demo.kvproj');
  });

  it.each([
    [
      { replaces: 1, projectFile: 'P.kvproj' },
      'The folder "/d" already holds 1 file that the import would replace: the project file "P.kvproj". Replace it?'
    ],
    [
      { replaces: 1, projectFile: null },
      'The folder "/d" already holds 1 file that the import would replace. Replace it?'
    ],
    [
      { replaces: 4, projectFile: null },
      'The folder "/d" already holds 4 files that the import would replace. Replace them?'
    ]
  ])('words the question for %j', (replaces, text) => {
    expect(replaceQuestion('/d', replaces)).toBe(text);
  });

  it('tells the user a failed import after "Import failed:", and keeps the open project', async () => {
    fake.commandAnswer = async () => {
      throw 'Failed to open archive file "/x.bzip2"';
    };
    const form = new ImportForm();
    form.archive = '/x.bzip2';
    form.destination = '/work';
    await form.submit(store);
    await settle();
    expect(consoleError).toHaveBeenCalledWith('Import failed: Failed to open archive file "/x.bzip2"');
    expect(fake.messages).toEqual(['Import failed: Failed to open archive file "/x.bzip2"']);
    expect(store.activePath).toBe('/work/Demo.kvproj');
  });

  it('browse buttons fill a field from the dialog and keep it when nothing usable is chosen', async () => {
    const form = new ImportForm();
    fake.answers.push('/documents/A.bzip2', '/work/target');
    await form.browseArchive();
    await form.browseDestination();
    expect(fake.asked).toEqual([
      ['open', { filters: ARCHIVE_FILTER, defaultPath: '/documents', multiple: false }],
      ['open', { directory: true, defaultPath: '/documents', multiple: false }]
    ]);
    for (const answer of [null, '', ['/a', '/b']]) {
      fake.answers.push(answer, answer);
      await form.browseArchive();
      await form.browseDestination();
    }
    expect([form.archive, form.destination]).toEqual(['/documents/A.bzip2', '/work/target']);
  });
});
