// int OUT
// A first script to run: zrdev script run content/data/scripts/examples/hello.zs
// The first line is the script's signature: no parameters, and an int handed back as OUT.
// The script runs as a script thread on a simulated game clock: Write adds to the trace that
// the tool prints, Sleep waits in game time, and the tool prints the returned value last.
// Variables are declared before the first statement.
str greeting = "Hello from a script thread";
int i;
int sum;
Write(greeting + "\n");
for (i = 1; i <= 5; i += 1) {
    sum += i * i;
    Write("step " + i + ": sum of squares " + sum + "\n");
    Sleep(100);
}
return sum;
