local t = require "testing"

t.case("a particle is a value whose ranges read back as two numbers or one end", function()
  local p = osgParticle.Particle()
  p:setAlphaRange(0.1, 0.9)
  local low, high = p:getAlphaRange()
  t.equal(low, 0.100000001490116119384765625)
  t.near(high, 0.9, 1e-7)
  p:setEndAlpha(0.2)
  t.near(p:getEndAlpha(), 0.2, 1e-7)
  t.equal(p:getStartAlpha(), low)
  p:setSizeRange(3, 1)
  t.equal(p:getStartSize() .. " " .. p:getEndSize(), "3 1")
  p:setColorRange(osg.Vec4(1, 0, 0, 1), osg.Vec4(0, 0, 1, 1))
  t.vector(p:getEndColor(), { 0, 0, 1, 1 })
  p:setStartColor(osg.Vec4(0, 1, 0, 1))
  t.vector(select(1, p:getColorRange()), { 0, 1, 0, 1 })
  p:setShape(osgParticle.Particle.LINE)
  t.equal(p:getShape(), osgParticle.Particle.LINE)
  p:setShape(1)
  t.equal(p:getShape(), osgParticle.Particle.QUAD)
  t.raises("Invalid arguments", p.setShape, p, osgParticle.ParticleSystem.FIXED)
  t.raises("Invalid arguments", p.setAlphaRange, p, 1)
end)

t.case("templates are copies each way", function()
  local emitter = osgParticle.ModularEmitter()
  local p = osgParticle.Particle()
  p:setLifeTime(5)
  emitter:setParticleTemplate(p)
  p:setLifeTime(7)
  t.equal(emitter:getParticleTemplate():getLifeTime(), 5)
  local copy = emitter:getParticleTemplate()
  copy:setLifeTime(9)
  t.equal(emitter:getParticleTemplate():getLifeTime(), 5)
  local system = osgParticle.ParticleSystem()
  system:setDefaultParticleTemplate(p)
  t.equal(system:getDefaultParticleTemplate():getLifeTime(), 7)
end)

t.case("placers, counters and the shooter keep their ranges unordered", function()
  local box = osgParticle.BoxPlacer()
  box:setXRange(2, -2)
  t.equal(table.concat({ box:getXRange() }, " "), "2 -2")
  box:setXMin(5)
  t.equal(box:getXMin() .. " " .. box:getXMax(), "5 -2")
  box:setCenter(osg.Vec3(1, 2, 3))
  t.vector(box:getCenter(), { 1, 2, 3 })
  local counter = osgParticle.RandomRateCounter()
  counter:setRateRange(10, 20)
  counter:setMaxRate(30)
  t.equal(counter:getMinRate() .. " " .. counter:getMaxRate(), "10 30")
  local shooter = osgParticle.RadialShooter()
  shooter:setInitialRotationalSpeedRange(osg.Vec3(0, 0, 1), osg.Vec3(0, 0, 2))
  t.vector(shooter:getInitialRotationalSpeedMax(), { 0, 0, 2 })
  shooter:setThetaMax(0.5)
  t.equal(select(2, shooter:getThetaRange()), 0.5)
  t.equal(t.typeOf(cast(osgParticle.PointPlacer(), osgParticle.Placer)), "osgParticle.Placer")
end)

t.case("operators take their settings and a program holds them by index", function()
  local accel = osgParticle.AccelOperator()
  accel:setToGravity()
  t.vector(accel:getAcceleration(), { 0, 0, -9.80665 }, 1e-5)
  accel:setEnabled(false)
  t.equal(accel:isEnabled(), false)
  t.raises("osgParticle.Operator:setEnabled", accel.setEnabled, accel, 1)
  local damping = osgParticle.DampingOperator()
  damping:setDamping(osg.Vec3(0.5, 0.25, 1))
  t.vector(damping:getDamping(), { 0.5, 0.25, 1 })
  local fluid = osgParticle.FluidFrictionOperator()
  fluid:setFluidToWater()
  t.equal(fluid:getFluidDensity(), 1)
  local program = osgParticle.ModularProgram()
  program:addOperator(accel)
  program:addOperator(damping)
  t.equal(program:numOperators(), 2)
  t.equal(cast(program:getOperator(1), osgParticle.DampingOperator), damping)
  t.refuses(program, "getOperator", 2)
  t.refuses(program, "removeOperator", -1)
  t.refuses(program, "addOperator", nil)
  program:removeOperator(0)
  t.equal(program:numOperators(), 1)
end)

t.case("operators, counters and placers name their class through their family's own className", function()
  local emitter, program = osgParticle.ModularEmitter(), osgParticle.ModularProgram()
  emitter:setCounter(osgParticle.RandomRateCounter())
  emitter:setPlacer(osgParticle.BoxPlacer())
  program:addOperator(osgParticle.OrbitOperator())
  local objects = {
    {osgParticle.AccelOperator(), "AccelOperator", "osgParticle.Operator"},
    {osgParticle.FluidFrictionOperator(), "FluidFrictionOperator", "osgParticle.Operator"},
    {program:getOperator(0), "OrbitOperator", "osgParticle.Operator"},
    {osgParticle.RandomRateCounter(), "RandomRateCounter", "osgParticle.Counter"},
    {emitter:getCounter(), "RandomRateCounter", "osgParticle.Counter"},
    {osgParticle.PointPlacer(), "PointPlacer", "osgParticle.Placer"},
    {emitter:getPlacer(), "BoxPlacer", "osgParticle.Placer"},
    {osgParticle.RadialShooter(), "RadialShooter", "osg.Object"},
  }
  for _, case in ipairs(objects) do
    local object, class, owner = unpack(case)
    t.equal(object:className(), class)
    t.raises("Too many arguments to `" .. owner .. ":className'", object.className, object, 1)
  end
  t.raises("invalid self: expected osgParticle.Counter, got osgParticle.RadialShooter",
    osgParticle.RandomRateCounter().className, osgParticle.RadialShooter())
end)

t.case("a particle system refuses a texture unit below 0 or above 255, and an updater a nil system", function()
  local system = osgParticle.ParticleSystem()
  system:setDefaultAttributes("", true, false, 0)
  t.refuses(system, "setDefaultAttributes", "", true, false, -1)
  t.refuses(system, "setDefaultAttributesUsingShaders", "", true, -1)
  t.refuses(system, "setDefaultAttributes", "", true, false, 256)
  t.refuses(system, "setDefaultAttributesUsingShaders", "", true, 2147483647)
  t.raises("     1. osgParticle.ParticleSystem:setDefaultAttributes(std.string texturefile, bool emissive, bool enableLighting, int textureUnit) -> void", system.setDefaultAttributes, system, "")
  system:setSortMode(osgParticle.ParticleSystem.SORT_BACK_TO_FRONT)
  t.equal(system:getSortMode(), osgParticle.ParticleSystem.SORT_BACK_TO_FRONT)
  local updater = osgParticle.ParticleSystemUpdater()
  t.equal(select("#", updater:addParticleSystem(system)), 0)
  t.refuses(updater, "addParticleSystem", nil)
end)

t.case("overload lists name the parameters as scripts see them", function()
  local particle, emitter, counter = osgParticle.Particle(), osgParticle.ModularEmitter(), osgParticle.RandomRateCounter()
  local lines = {
    {particle, "setStartAlpha", "osgParticle.Particle:setStartAlpha(double size) -> void"},
    {particle, "setEndColor", "osgParticle.Particle:setEndColor(osg.Vec4 color) -> void"},
    {particle, "setMass", "osgParticle.Particle:setMass(double mass) -> void"},
    {osgParticle.ExplosionOperator(), "setMagnitude", "osgParticle.ExplosionOperator:setMagnitude(double val) -> void"},
    {osgParticle.OrbitOperator(), "setMaxRadius", "osgParticle.OrbitOperator:setMaxRadius(double r) -> void"},
    {osgParticle.FluidFrictionOperator(), "setWind", "osgParticle.FluidFrictionOperator:setWind(osg.Vec3 v) -> void"},
    {counter, "setMinRate", "osgParticle.RandomRateCounter:setMinRate(double minrate) -> void"},
    {counter, "setMaxRate", "osgParticle.RandomRateCounter:setMaxRate(double maxrate) -> void"},
    {emitter, "setEndless", "osgParticle.ParticleProcessor:setEndless(bool flag) -> void"},
    {emitter, "setUseDefaultTemplate", "osgParticle.Emitter:setUseDefaultTemplate(bool flag) -> void"},
    {osgParticle.ModularProgram(), "removeOperator", "osgParticle.ModularProgram:removeOperator(int id) -> void"},
    {osgParticle.ParticleSystem(), "setSortMode", "osgParticle.ParticleSystem:setSortMode(osgParticle.ParticleSystem.SortMode sm) -> void"},
  }
  for _, line in ipairs(lines) do
    local object, method, text = line[1], line[2], line[3]
    t.raises("     1. " .. text .. "\n", object[method], object, "text")
  end
end)

t.case("an emitter made by a script survives updates without its parts", function()
  local system = osgParticle.ParticleSystem()
  local emitter = osgParticle.ModularEmitter()
  emitter:setParticleSystem(system)
  emitter:setCounter(nil)
  emitter:setPlacer(nil)
  emitter:setShooter(nil)
  t.equal(emitter:getCounter(), nil)
  local geode = osg.Geode()
  geode:addDrawable(system)
  local root = osg.Group()
  root:addChild(emitter)
  root:addChild(geode)
  local orphan = osgParticle.ModularEmitter()
  orphan:setCounter(osgParticle.RandomRateCounter())
  orphan:setParticleSystem(nil)
  root:addChild(orphan)
  local program = osgParticle.ModularProgram()
  program:addOperator(osgParticle.AccelOperator())
  root:addChild(program)
  local viewer = osgViewer.Viewer()
  viewer:setSceneData(root)
  for _ = 1, 3 do
    viewer:advance()
    viewer:updateTraversal()
  end
  t.equal(emitter:getParticleSystem(), system)
end)

t.finish()
