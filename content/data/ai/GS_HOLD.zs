// void, GAIKA gaika
// The strategy of holding a GAIKA: it waits.
for (;;) Sleep(10000);
