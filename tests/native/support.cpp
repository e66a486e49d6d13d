// Anchor of the test-support library, so that it builds before any helper file exists.
namespace kv::test {
int support_anchor = 0;
}
