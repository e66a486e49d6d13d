// Node kinds of the parameter tree. Members that the editor, the rules and the 3D view follow
// are runes, so a view re-reads them when they change; `disabled` and `validator` are derived
// and cached until something they read changes.

/** The outcome of one check of a number leaf's value or end. */
export interface ValidationResult {
  valid: boolean;
  message: string;
}

/** A number leaf's value, end or increment; null (or undefined from a cleared input) is empty. */
export type NumberValue = number | null;

export type ValidationFunction = (value: NumberValue | undefined) => ValidationResult;
export type Disabler = () => boolean;

const neverDisabled: Disabler = () => false;
const alwaysValid: ValidationFunction = () => ({ valid: true, message: '' });

/** Drops every character that is not an ASCII letter, a digit or "_". */
export function normalizeName(name: string): string {
  return name.replace(/[^A-Za-z0-9_]/g, '');
}

/** The structural view of a node; it carries nothing of a leaf's kind, code or values. */
export interface ParameterNodeView {
  name: string;
  children?: ParameterNodeView[];
  disabled: boolean;
  expanded: boolean;
  padding: boolean;
  visible: boolean;
}

export class ParameterNode {
  readonly name: string;
  #children = $state.raw<ParameterNode[] | undefined>(undefined);
  expanded = $state(false);
  #padding = $state(false);
  #visible = $state(true);
  #disabler = $state.raw<Disabler>(neverDisabled);
  #disabled = $derived.by(() => this.#disabler());

  constructor(name: string, padding = false, expanded = false, visible = true) {
    this.name = name;
    this.#padding = padding;
    this.expanded = expanded;
    this.#visible = visible;
  }

  /** None until the first addChild; a leaf never has children. */
  get children(): readonly ParameterNode[] | undefined {
    return this.#children;
  }

  get padding(): boolean {
    return this.#padding;
  }

  get visible(): boolean {
    return this.#visible;
  }

  set disabler(predicate: Disabler) {
    this.#disabler = predicate;
  }

  get disabled(): boolean {
    return this.#disabled;
  }

  /** Appends the node and returns it, so a builder can go on filling it. */
  addChild<T extends ParameterNode>(node: T): T {
    this.#children = [...(this.#children ?? []), node];
    return node;
  }

  /**
   * The node at a colon path below this one. Components are matched against the children's
   * normalised names exactly; with `expand`, every node passed on the way is opened.
   */
  findChildByPattern(pattern: string, expand = false): ParameterNode {
    // The walk starts at this node; `current` moves down, it is no alias kept for a closure.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    let current: ParameterNode = this;
    for (const component of pattern.split(':')) {
      const children: readonly ParameterNode[] | undefined = current.children;
      if (!children) {
        throw new Error(`Could not find children of node ${current.name}`);
      }
      const child = children.find((c) => normalizeName(c.name) === component);
      if (!child) {
        throw new Error(`Could not find child node ${component}`);
      }
      if (expand) {
        current.expanded = true;
      }
      current = child;
    }
    return current;
  }

  /** The leaves at and below this node, in tree order. */
  findAllChildren(): ParameterNode[] {
    const leaves: ParameterNode[] = [];
    const visit = (node: ParameterNode) => {
      if (node.children) {
        node.children.forEach(visit);
      } else {
        leaves.push(node);
      }
    };
    visit(this);
    return leaves;
  }

  toJSON(): ParameterNodeView {
    const view: ParameterNodeView = { name: this.name } as ParameterNodeView;
    if (this.children) {
      view.children = this.children.map((c) => c.toJSON());
    }
    view.disabled = this.disabled;
    view.expanded = this.expanded;
    view.padding = this.padding;
    view.visible = this.visible;
    return view;
  }
}

/** The set-up model: handled through its root "Root" with the four sections below it. */
export type ParameterTree = ParameterNode;

export class NumberParameter extends ParameterNode {
  identity = $state<string | null>(null);
  value = $state<NumberValue>(0);
  end = $state<NumberValue>(0);
  increment = $state<NumberValue>(1);
  parametric = $state(false);
  readonly default: number;
  #validationFunction = $state.raw<ValidationFunction>(alwaysValid);
  #validator = $derived.by(() => ({
    start: this.#validationFunction(this.value),
    end: this.#validationFunction(this.end)
  }));

  constructor(name: string, identity: string | null, defaultValue = 0, parametric = false) {
    super(name);
    this.identity = identity;
    this.default = defaultValue;
    this.value = defaultValue;
    this.end = defaultValue;
    this.parametric = parametric;
  }

  set validationFunction(rule: ValidationFunction) {
    this.#validationFunction = rule;
  }

  /** The installed rule applied to `value` (start) and to `end`; the increment is not checked. */
  get validator(): { start: ValidationResult; end: ValidationResult } {
    return this.#validator;
  }
}

export class ToggleParameter extends ParameterNode {
  identity = $state<string | null>(null);
  value = $state(false);
  readonly default: boolean;

  constructor(name: string, identity: string | null = null, defaultValue = false) {
    super(name);
    this.identity = identity;
    this.default = defaultValue;
    this.value = defaultValue;
  }
}

export interface SelectOption {
  text: string;
  value: number;
}

export class SelectParameter extends ParameterNode {
  identity = $state<string | null>(null);
  value = $state(0);
  readonly options: readonly SelectOption[];
  readonly default: number;

  constructor(
    name: string,
    identity: string | null = null,
    options: readonly SelectOption[] = [],
    defaultValue = 0
  ) {
    super(name);
    this.identity = identity;
    this.options = options;
    this.default = defaultValue;
    this.value = defaultValue;
  }
}

export function isLeaf(node: ParameterNode): node is NumberParameter | ToggleParameter | SelectParameter {
  return (
    node instanceof NumberParameter || node instanceof ToggleParameter || node instanceof SelectParameter
  );
}
