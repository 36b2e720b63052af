// void
// An example for the script editor: a void script runs with the Run button; this one counts its
// runs in the environment.
EnvWriteInt("/ScriptEditor/runs", EnvReadInt("/ScriptEditor/runs") + 1);
