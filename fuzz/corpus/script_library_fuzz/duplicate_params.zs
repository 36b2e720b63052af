// void, int a, int a
