#include "app/help_page.h"

// The body names its text colour beside its white background: the view's
// own text colour is the toolkit's foreground, which -fg may make light.
const char help_page[] =
    R"html(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<HTML>
<HEAD>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<TITLE>Tonewise Help</TITLE>
</HEAD>
<BODY bgcolor=white text=black>

<H1>Morse Code</H1>
<p>Tonewise teaches you to receive Morse code: to hear a character and know
it at once. It begins with a few letters and brings in another each time it
sees that you are ready for one. It does not teach sending; once you know how
the letters sound, sending is easy to pick up on your own.</p>

<h1>Getting Started</h1>
<P>First set the <b>Speed</b> fast enough that each letter comes to you as
a single sound, a little tune, rather than as a string of dots and dashes
to be counted. Then set the <B>Tone</B> to a pitch you find pleasant. Hold a
knob down with the mouse to hear dits while you turn it.</P>

<p>Click in the text field along the bottom to start. Tonewise sends one
letter and waits for you to type it. Wrong answers are ignored, and guessing
costs you nothing, so guess freely. When the right letter does not come,
Tonewise shows it after a while and sends it again; letting that happen a
few times is how a new letter is learnt. Press <b>Enter</b> to pause, and
press it again to go on.</p>

<P>The letters chosen for practice are shown in black and the letters held
back in gray. The length of each blue bar shows how much weight Tonewise
gives that letter: the longer the bar, the more often it comes up. Click a
letter under its bar to take it into practice or leave it out.</P>

<H1>Learn Quickly</H1>
<p>Learning the code is more fun when it goes quickly, and it takes
determination that lasts a week or two. These tips will help you learn
faster:</p>
<UL>
<li>Practise for at least an hour at a time. Tonewise starts afresh each
time; within a few minutes it finds out what you still know.</li>
<LI>Afterwards, rest for at least 15 minutes in quiet. Other activity right
after a lesson disturbs what you have just learnt.</LI>
<li>Practise at least once a week but no more than once a day. One of us
learnt all forty characters in ten evenings, one lesson after supper each
day.</li>
<LI>Tonewise sends each character fast but leaves plenty of room between
characters, so expect an average of about 5 words per minute. That is enough
for amateur radio licences; for higher speeds, go on with other practice
material.</LI>
</UL>

<h1>Share the Program</h1>
<P>Versions of Tonewise for this and other operating systems can be had
from:</P>
<ul>
<li>https://tonewise.example.org/</li>
</ul>
<p>Tonewise is free software under the MIT License: you may use, copy, change,
merge, publish and pass it on, with or without changes, free of charge or for
a fee, as long as the copyright notice and the licence text go with every
copy. It comes without any warranty.</p>

</BODY>
</HTML>
)html";
