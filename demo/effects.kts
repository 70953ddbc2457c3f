// The layer-edit scene: pictures made and changed by LayerEdit alone, with no image file. A
// group "fx/" holds a sky, a blurred horizon, a sun that turns, and a strip that cycles through
// the colour effects. Started from main.kts as the task "fx_scene".

global int fxSteps = 0          // LayerEdit operations done, one per step of the scene
global int fxSkyTop = 0         // the sky's colour at its top, read back with LayerInfo
global int fxGroundColour = 0   // the ground's colour below the blurred horizon
global int fxSunCorner = -2     // the turned sun's corner: transparent (0) at 45 degrees
global int fxStripWidth = 0     // the strip after trimming and a new canvas
global int fxAngle = 0          // the sun's angle now

task fx_scene()
    // The group the scene draws into, 160 x 120 at the right of the window.
    LayerSet LayerPath = "fx/", Width = 160, Height = 120, Order = 100, PosX = 460, PosY = 20

    // A picture of the group's size, filled: the sky. Its lower half becomes the ground.
    LayerEdit Target = "fx/", Output = "fx/sky", Param = 0xFF3060C0, FillColor
    LayerEdit Target = "fx/sky", Top = 60, Param = 0x40A040, FillOpaque
    // The horizon is softened with a box blur of radius 4 over rows 50-69 only.
    LayerEdit Target = "fx/sky", Output = "fx/horizon", Top = 50, Bottom = 69, Param = 4, Blur
    LayerSet LayerPath = "fx/horizon", PosY = 50, Order = 2
    fxSteps += 3

    // The sun: a corner of the sky copied, filled yellow, kept hidden as the source of the
    // turned sun that shows.
    LayerEdit Target = "fx/sky", Output = "fx/sun_source", Right = 31, Bottom = 31, CopyPixels
    LayerEdit Target = "fx/sun_source", Param = 0xFFFFD040, FillColor
    LayerSet LayerPath = "fx/sun_source", Visible = 0
    LayerEdit Target = "fx/sun_source", Output = "fx/sun", Param = 45, Rotate = 1
    LayerSet LayerPath = "fx/sun", PosX = 110, PosY = 8, Order = 3
    fxSteps += 2

    // A strip grown from a small picture with a transparent canvas, then trimmed back to its
    // opaque part: 40 wide again.
    LayerEdit Target = "fx/sky", Output = "fx/strip", Top = 80, Bottom = 99, Right = 39, CopyPixels
    LayerEdit Target = "fx/strip", Left = 10, Right = 10, Top = 0, Bottom = 0, Canvas
    LayerEdit Target = "fx/strip", Param = 15, Trim
    LayerSet LayerPath = "fx/strip", PosX = 10, PosY = 90, Order = 4
    fxSteps += 3

    LayerInfo LayerPath = "fx/sky", LayerColour, X = 5, Y = 5, Result = fxSkyTop
    LayerInfo LayerPath = "fx/sky", LayerColour, X = 80, Y = 100, Result = fxGroundColour
    LayerInfo LayerPath = "fx/sun", LayerColour, X = 0, Y = 0, Result = fxSunCorner
    LayerInfo LayerPath = "fx/strip", Width, Result = fxStripWidth

    // Every few frames the sun turns a little further and the strip changes colour.
    loop
        Wait Frames = 4
        fxAngle = (fxAngle + 15) % 360
        LayerEdit Target = "fx/sun_source", Output = "fx/sun", Param = fxAngle, Rotate = 1
        fxSteps += 1
        if fxAngle % 90 == 0
            LayerEdit Target = "fx/strip", Negative
            fxSteps += 1
        end
    end
end
