// Runs once the hunt has begun.
Sleep(1000);
// the fog lifts