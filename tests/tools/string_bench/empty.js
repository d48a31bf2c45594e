// The duktape start-up alone, subtracted from each loop.
print("done");
