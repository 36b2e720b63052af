// void, int *es, Settlement set, int player
// Every settlement grows.
es = ES_GROW;
