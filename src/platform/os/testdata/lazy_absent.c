/* Linked under the SONAME of a library that is not installed: its stubs
 * cannot open it. */
int lazy_absent_answer(void) { return 42; }
