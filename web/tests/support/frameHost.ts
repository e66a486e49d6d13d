// The fake host with the shell's dialogs answered from a queue, the message dialog recorded,
// and the archive commands answered by the test.
import type { OpenDialogOptions, SaveDialogOptions } from '../../src/lib/host';
import { FakeHost } from './fakeHost';

export type Asked = ['open', OpenDialogOptions] | ['save', SaveDialogOptions];

export class FrameHost extends FakeHost {
  /** The next answers of the open and save dialogs, in order; an empty queue cancels. */
  readonly answers: unknown[] = [];
  readonly asked: Asked[] = [];
  readonly messages: string[] = [];
  readonly commands: [string, Record<string, unknown> | undefined][] = [];
  /** How the archive commands answer. */
  commandAnswer: (command: string, args?: Record<string, unknown>) => Promise<unknown> = async () => null;

  override dialog = {
    open: async (options: OpenDialogOptions) => {
      this.asked.push(['open', options]);
      return this.answers.shift() ?? null;
    },
    save: async (options: SaveDialogOptions) => {
      this.asked.push(['save', options]);
      return this.answers.shift() ?? null;
    },
    message: async (text: string) => {
      this.messages.push(text);
    }
  } as FakeHost['dialog'];

  override async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    if (command === 'log') return super.invoke<T>(command, args);
    this.commands.push([command, args]);
    return (await this.commandAnswer(command, args)) as T;
  }
}
