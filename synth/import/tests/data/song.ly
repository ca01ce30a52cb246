\version "2.24.0"
\score {
  <<
    \new Voice = "melody" \relative c' {
      \tempo 4 = 120
      \time 4/4
      c4 d e8( f) g4~ | g2 \tuplet 3/2 { a4 g f } | \tempo 4 = 90 e4 r d2 |
    }
    \new Lyrics \lyricsto "melody" { Hel -- lo dear __ world, sing a song to me }
  >>
  \midi { }
}
