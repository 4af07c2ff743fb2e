/* Sanitizer builds only: shared libraries stay loaded until the process ends, so leak
 * reports can name the library a leak comes from (a driver unloaded at exit leaves
 * frames with no module, which no suppression can match). */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
