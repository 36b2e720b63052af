// void, int *send, Squad sq, GAIKA g
// Whether a recruited squad is sent at once: always.
send = 1;
