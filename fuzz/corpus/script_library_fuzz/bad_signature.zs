// nonsense signature
int a;
