// Rule sets installed on the open project's tree each time it is replaced: the validation
// rules first, then the disabler rules.
export { ValidationRules, type Rule, type RuleRow } from './validation';
export { DisablerRules, type DisablerRow, type Predicate } from './disabler';
