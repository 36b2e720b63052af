// Warned of the riders, Greenholm's guard patrols its square, from the barracks to the well and
// back, for as long as any of it stands.
RunAIHelper("guard patrol", "patrol", "GreenGuard", "450", "560", "700", "620");
