// The adventure opens with the intro movie, the game standing paused while it plays. Whether it
// played (a computer without a window plays none) changes nothing that follows.
PlayMovie("movies/intro.ogv");
