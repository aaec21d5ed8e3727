/* A library built for the other machine type than the build it lies in
   (32-bit beside a 64-bit build and the reverse), signed like the
   programs: the updater must refuse it for its machine type alone. */
__declspec(dllexport) int OtherMachine(void) { return 1; }
