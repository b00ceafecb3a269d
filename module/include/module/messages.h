// The names of the actions the page sends.
#ifndef MODULE_MESSAGES_H_
#define MODULE_MESSAGES_H_

// Each is declared without a size, so sizeof cannot be taken where only this header is seen. An
// action from the page arrives in its own string, so it must be compared with these by content,
// not by pointer.
extern const char kMessageInit[];
extern const char kMessageLoad[];
extern const char kMessagePlay[];
extern const char kMessagePause[];
extern const char kMessageSeek[];
extern const char kMessagePaint[];
extern const char kMessageBeginWrite[];
extern const char kMessageEndWrite[];
extern const char kMessageReceiveAudioBuffer[];
extern const char kMessageReceiveFrame[];
extern const char kMessageAddMediaStream[];
extern const char kMessageActivateMediaStream[];
extern const char kMessageGrabFrame[];
extern const char kMessageGifCreation[];

#endif  // MODULE_MESSAGES_H_
