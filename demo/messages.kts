// The message scene: a message window at the bottom of the screen, Japanese text typed out
// character by character in the free Gothic face that stands in for "ＭＳ ゴシック", and a
// click (or a held Ctrl) to go on. Started as a task by main.kts.

global int pagesRead = 0        // pages the player has clicked through

task message_scene()
    // The window (three quarters opaque) and, above it, the transparent layer the text goes into.
    LayerSet LayerPath = "window", ImageFile = "window", PosX = 20, PosY = 336, Order = 50, Visible = 1
    LayerSet LayerPath = "message", ImageFile = "message", PosX = 36, PosY = 348, Order = 51, Visible = 1
    MessageSettings LayerPath = "message", Delay = 40
    FontStyle FaceName = "ＭＳ ゴシック", Size = 24, Height = 24, Colour = 0xFFFFFF, SecondColour = 0xB0C8FF

    > Kestoのデモへようこそ。これはメッセージの表示です。
    > 文字は一つずつ現れ、最後にクリックを待ちます。
    pagesRead += 1
    > 行の終わりでは「。」が最後の場所に残り、「かぎかっこ」は次の行から始まります！？
    pagesRead += 1
    loop
        > {pagesRead}ページ目まで読みました。クリックするともう一度表示します。
        pagesRead += 1
    end
end
