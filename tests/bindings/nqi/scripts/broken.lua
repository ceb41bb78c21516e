-- A syntax error.
local = 1
