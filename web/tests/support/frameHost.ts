// The fake host with the shell's dialogs answered from a queue, the message dialog recorded,
// and the archive commands answered by the test.
import type { OpenDialogOptions, QuestionOptions, SaveDialogOptions } from '$lib/host';
import type { CommandArgs, CommandName, CommandReply } from '$lib/host/commands';
import { FakeHost } from './fakeHost';

export type Asked = ['open', OpenDialogOptions] | ['save', SaveDialogOptions];

export class FrameHost extends FakeHost {
  /** The next answers of the open and save dialogs, in order; an empty queue cancels. */
  readonly answers: unknown[] = [];
  readonly asked: Asked[] = [];
  readonly messages: string[] = [];
  /** Every question asked, with its options. */
  readonly questions: [string, QuestionOptions][] = [];
  /** The next questions' answers (a button's label, or null for a closed box); none left closes the box. */
  readonly buttons: (string | null)[] = [];
  readonly commands: [CommandName, unknown][] = [];
  /** Whether the next question stays open until it is withdrawn. */
  holdNext = false;
  /** The tags of the questions withdrawn, in order. */
  readonly withdrawn: string[] = [];
  #held: { tag: string | undefined; answer: (label: null) => void }[] = [];
  /** How the archive commands answer. */
  commandAnswer: (command: CommandName, args: unknown) => Promise<unknown> = async () => null;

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
    },
    ask: async (text: string, options: QuestionOptions) => {
      this.questions.push([text, options]);
      if (this.holdNext) {
        this.holdNext = false;
        return new Promise<null>((answer) => this.#held.push({ tag: options.tag, answer }));
      }
      return this.buttons.shift() ?? null;
    },
    withdraw: async (tag: string) => {
      this.withdrawn.push(tag);
      for (const held of this.#held.filter((h) => h.tag === tag)) held.answer(null);
      this.#held = this.#held.filter((h) => h.tag !== tag);
    }
  } as FakeHost['dialog'];

  override async invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
    if (command === 'log') return super.invoke(command, args);
    this.commands.push([command, args]);
    return (await this.commandAnswer(command, args)) as CommandReply<C>;
  }
}
