-- Ends its runner with status 3.
os.exit(3)
error("os.exit returned")
