/*
 * The "action" values a page message can carry, which arrive as the action string handed to the
 * instance's action handler.
 */
#include "module/messages.h"

const char kMessageInit[] = "init";
const char kMessageLoad[] = "load";
const char kMessagePlay[] = "play";
const char kMessagePause[] = "pause";
const char kMessageSeek[] = "seek";
const char kMessagePaint[] = "paint";
const char kMessageBeginWrite[] = "beginWrite";
const char kMessageEndWrite[] = "endWrite";
const char kMessageReceiveAudioBuffer[] = "receiveAudioBuffer";
const char kMessageReceiveFrame[] = "receiveFrame";
const char kMessageAddMediaStream[] = "addMediaStream";
const char kMessageActivateMediaStream[] = "activateMediaStream";
const char kMessageGrabFrame[] = "grabFrame";
// This constant's text is "createGif", which differs from the constant's name.
const char kMessageGifCreation[] = "createGif";
