// The hunt for the lantern begins: a short pause before the fog sequence may run.
Sleep(2000);
