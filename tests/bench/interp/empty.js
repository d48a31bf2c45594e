print(0);
