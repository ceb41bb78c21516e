-- Loads itself without end.
depth = (depth or 0) + 1
sys:load("scripts/itself.lua")
