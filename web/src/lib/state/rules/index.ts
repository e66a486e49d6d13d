// Rule sets installed on the open project's tree each time it is replaced: the validation
// rules first, then the disabler rules.
export { ValidationRules, type Rule } from './validation';
export { DisablerRules, type Predicate } from './disabler';
