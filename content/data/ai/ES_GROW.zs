// void, Settlement set
// The economy of a growing settlement: it waits.
for (;;) Sleep(10000);
