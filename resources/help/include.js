// Shared script of the pages the editor writes into the preferences folder. send() hands a text
// command to the editor through the page's script bridge.
function send(text) {
    if (window.Cocoa && window.Cocoa.send) window.Cocoa.send(text);
}
function showHelp(on) { send("H    " + (on ? "1" : "0")); }
function videoFrame(n) { send("VFRM " + n); }
