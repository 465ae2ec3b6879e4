#!/usr/bin/env bash
# Makes the demo game's pictures, sounds, voices and opening film from nothing but the tools that
# tools/bootstrap.sh installs: ImageMagick draws the pictures and rule images, sox synthesises the
# music and the sound effects, espeak-ng's Japanese voice speaks the voiced lines and ffmpeg
# renders the film. Every run makes the same files.
#
# Usage: make_demo_assets.sh OUT_FOLDER
# OUT_FOLDER receives cg/, sound/, voice/ and movie/ as the game looks them up.
set -euo pipefail
out="${1:?usage: make_demo_assets.sh OUT_FOLDER}"
# Debian's ImageMagick, called by its own path.
im=/usr/bin/convert
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
mkdir -p "$out"/cg/{bg,chara,rule,sys,sys/load,fx} "$out"/sound/{bgm,se} "$out"/voice "$out"/movie
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Pictures are written without time stamps so that the same run gives the same bytes.
# Every picture is 8-bit RGBA: the engine reads no grey PNG files.
pic() { local dst="$1"; shift; "$im" "$@" -depth 8 -define png:exclude-chunks=date,time -strip "PNG32:$dst"; }

# ---- backgrounds (800x600) ----
pic "$out/cg/bg/title.png" -size 800x600 gradient:'#101848'-'#5a2a6a' \
  -fill '#ffffff20' -draw 'circle 640,120 640,260' -draw 'circle 120,520 120,600' \
  -font "$font" -pointsize 64 -fill '#f4e8ff' -stroke '#301040' -strokewidth 2 \
  -gravity north -annotate +0+60 'Tessaloom' \
  -pointsize 22 -stroke none -fill '#d8c8f0' -annotate +0+150 'タイピングで紡ぐ物語'
pic "$out/cg/bg/room.png" -size 800x600 gradient:'#f3e2c0'-'#c89a68' \
  -fill '#8a5a30' -draw 'rectangle 0,430 800,600' \
  -fill '#bfe3ff' -stroke '#6a4020' -strokewidth 8 -draw 'rectangle 480,80 720,300' \
  -draw 'line 600,80 600,300' -draw 'line 480,190 720,190' \
  -stroke none -fill '#6a4020' -draw 'rectangle 60,300 300,440' -fill '#a0703c' -draw 'rectangle 70,310 290,330'
# The street in the glow of the early morning sun.
pic "$out/cg/bg/street.png" -size 800x600 gradient:'#ffb070'-'#6a4a8a' \
  -fill '#2a2440' -draw 'rectangle 0,250 140,600' -draw 'rectangle 160,180 300,600' \
  -draw 'rectangle 560,220 680,600' -draw 'rectangle 700,140 800,600' \
  -fill '#ffe070' -draw 'rectangle 190,220 210,245' -draw 'rectangle 240,300 260,325' \
  -draw 'rectangle 590,260 610,285' -draw 'rectangle 730,200 750,225' \
  -fill '#403850' -draw 'rectangle 0,500 800,600'
pic "$out/cg/bg/typing.png" -size 800x600 gradient:'#0c2030'-'#103850' \
  -stroke '#1e5070' -strokewidth 1 \
  -draw 'line 0,100 800,100' -draw 'line 0,200 800,200' -draw 'line 0,300 800,300' \
  -draw 'line 0,400 800,400' -draw 'line 0,500 800,500' \
  -draw 'line 100,0 100,600' -draw 'line 300,0 300,600' -draw 'line 500,0 500,600' -draw 'line 700,0 700,600'
# The crescent is the moon's disc with a second disc cut out of it, so the sky shows through.
"$im" -size 800x600 xc:none -fill '#fff8d0' -draw 'circle 620,140 620,190' \
  \( -size 800x600 xc:none -fill white -draw 'circle 640,130 640,178' \) \
  -compose DstOut -composite "PNG32:$tmp/moon.png"
pic "$out/cg/bg/ending.png" -size 800x600 gradient:'#0a0a30'-'#3a2a60' \
  "$tmp/moon.png" -compose Over -composite \
  -fill white -draw 'point 100,80' -draw 'point 200,160' -draw 'point 330,60' -draw 'point 420,200' \
  -draw 'point 520,90' -draw 'point 720,260' -draw 'point 60,240' -draw 'point 280,280' \
  -font "$font" -pointsize 48 -fill '#f0e8ff' -gravity center -annotate +0+40 'おしまい' \
  -pointsize 20 -annotate +0+110 'クリックでタイトルへ'
pic "$out/cg/bg/system.png" -size 800x600 gradient:'#203040'-'#101820' \
  -fill '#ffffff18' -draw 'rectangle 30,30 770,570'

# ---- two characters (240x440, transparent) ----
chara() { # dst hair dress skin
  pic "$1" -size 240x440 xc:none \
    -fill "$2" -draw 'ellipse 120,90 70,80 0,360' \
    -fill "$4" -draw 'ellipse 120,100 52,60 0,360' \
    -fill '#202020' -draw 'ellipse 100,100 6,9 0,360' -draw 'ellipse 140,100 6,9 0,360' \
    -fill '#d05050' -draw 'ellipse 120,130 10,4 0,180' \
    -fill "$4" -draw 'rectangle 108,150 132,180' \
    -fill "$3" -draw 'polygon 60,440 80,190 160,190 180,440' \
    -fill "$4" -draw 'ellipse 58,300 14,60 0,360' -draw 'ellipse 182,300 14,60 0,360'
}
chara "$out/cg/chara/aoi.png" '#3050a0' '#70a0e0' '#ffe0c8'
chara "$out/cg/chara/ren.png" '#a04020' '#e0a040' '#f8d8b8'

# ---- rule images (grey levels give the order in which pixels change) ----
pic "$out/cg/rule/wipe.png" -size 600x800 gradient:white-black -rotate 90
pic "$out/cg/rule/circle.png" -size 800x600 radial-gradient:black-white

# ---- system parts ----
pic "$out/cg/sys/window.png" -size 760x160 xc:none -fill '#10183cc0' -stroke '#a0b0ff' \
  -strokewidth 2 -draw 'roundrectangle 1,1 758,158 14,14'
button() { # name label usual-colour hover-colour
  pic "$out/cg/sys/$1.png" -size 240x48 xc:none -fill "$3" -stroke '#ffffff' -strokewidth 2 \
    -draw 'roundrectangle 1,1 238,46 12,12' -font "$font" -pointsize 22 -fill white \
    -stroke none -gravity center -annotate +0+0 "$2"
  pic "$out/cg/sys/$1_on.png" -size 240x48 xc:none -fill "$4" -stroke '#ffff80' -strokewidth 3 \
    -draw 'roundrectangle 1,1 238,46 12,12' -font "$font" -pointsize 22 -fill '#ffffa0' \
    -stroke none -gravity center -annotate +0+0 "$2"
}
button start 'はじめから' '#304890c0' '#5070d0e0'
button load 'つづきから' '#304890c0' '#5070d0e0'
button config '設定' '#304890c0' '#5070d0e0'
button exit '終了' '#304890c0' '#5070d0e0'
button back 'もどる' '#604060c0' '#905090e0'
button next 'つぎへ' '#304890c0' '#5070d0e0'
button auto 'オート' '#305040c0' '#50a070e0'
button skip 'スキップ' '#305040c0' '#50a070e0'
button title 'タイトルへ' '#604060c0' '#905090e0'
button backselect '選択肢へ戻る' '#604060c0' '#905090e0'
button practice 'れんしゅうする' '#306050c0' '#40a080e0'
button rest 'すこし休む' '#306050c0' '#40a080e0'
button save 'セーブ' '#304890c0' '#5070d0e0'
button loadm 'ロード' '#304890c0' '#5070d0e0'
button yes 'はい' '#304890c0' '#5070d0e0'
button no 'いいえ' '#604060c0' '#905090e0'
# A menu entry that cannot be chosen yet: grey, with no hover look.
pic "$out/cg/sys/backselect_off.png" -size 240x48 xc:none -fill '#40404080' -stroke '#808080' \
  -strokewidth 2 -draw 'roundrectangle 1,1 238,46 12,12' -font "$font" -pointsize 22 \
  -fill '#909090' -stroke none -gravity center -annotate +0+0 '選択肢へ戻る'
pic "$out/cg/sys/knob.png" -size 24x32 xc:none -fill '#f0f0ff' -stroke '#404080' -strokewidth 2 \
  -draw 'roundrectangle 1,1 22,30 6,6'
pic "$out/cg/sys/track.png" -size 420x8 xc:'#6070a0' -fill '#a0b0e0' -draw 'rectangle 0,0 420,2'
# The backlog's voice icon: usual, under the mouse, pressed.
i=0
for c in '#8090c0' '#c0d0ff' '#ffffa0'; do
  pic "$out/cg/sys/voice$i.png" -size 20x20 xc:none -fill "$c" -draw 'polygon 3,7 8,7 14,2 14,18 8,13 3,13'
  i=$((i + 1))
done
# A save slot: a frame for the thumbnail (100x75) and its number.
for n in 1 2 3 4 5 6; do
  pic "$out/cg/sys/slot$n.png" -size 220x110 xc:none -fill '#203050d0' -stroke '#a0b0ff' \
    -strokewidth 2 -draw 'roundrectangle 1,1 218,108 8,8' -fill '#00000080' -stroke none \
    -draw 'rectangle 10,17 110,92' -font "$font" -pointsize 20 -fill white \
    -annotate +124+62 "No.$n"
  pic "$out/cg/sys/slot${n}_on.png" -size 220x110 xc:none -fill '#4060a0e0' -stroke '#ffff80' \
    -strokewidth 3 -draw 'roundrectangle 1,1 218,108 8,8' -fill '#00000080' -stroke none \
    -draw 'rectangle 10,17 110,92' -font "$font" -pointsize 20 -fill '#ffffa0' \
    -annotate +124+62 "No.$n"
done
pic "$out/cg/sys/noimage.png" -size 100x75 xc:'#303848' -font "$font" -pointsize 14 \
  -fill '#8090b0' -gravity center -annotate +0+0 'NO DATA'
# The dark outline is drawn first and the letters over it, so that the outline never eats into
# the strokes of the letters.
label() { # name text size colour
  pic "$out/cg/sys/$1.png" -background none -font "$font" -pointsize "$3" -fill '#000000a0' \
    -stroke '#000000a0' -strokewidth 3 label:"$2" \
    \( -background none -font "$font" -pointsize "$3" -fill "$4" -stroke none label:"$2" \) \
    -gravity center -compose Over -composite
}
label head_save 'セーブ' 36 '#ffffff'
label head_load 'ロード' 36 '#ffffff'
label head_config '設定' 36 '#ffffff'
label head_result 'けっか' 40 '#ffffff'
label cfg_text '文字の速さ' 22 '#ffffff'
label cfg_bgm '音楽の音量' 22 '#ffffff'
label cfg_se '効果音の音量' 22 '#ffffff'
label cfg_voice '声の音量' 22 '#ffffff'
label round1 'ROUND 1  ことばをうとう' 30 '#ffffff'
label round2 'ROUND 2  ぶんをうとう' 30 '#ffffff'
label bomb 'Enter キーでボム：のこりを飛ばす' 18 '#ffd080'
label ask_quit 'ゲームを終了しますか？' 28 '#ffffff'
label ask_back '前の選択肢に戻りますか？' 28 '#ffffff'
label ask_title 'タイトルに戻りますか？' 28 '#ffffff'
label head_menu 'メニュー' 36 '#ffffff'
label head_backlog 'バックログ' 30 '#ffffff'
# The picture the engine shows while a saved game loads.
pic "$out/cg/sys/load/loading.png" -size 220x60 xc:none -fill '#10183cd0' -stroke '#a0b0ff' \
  -strokewidth 2 -draw 'roundrectangle 1,1 218,58 10,10' -font "$font" -pointsize 24 \
  -fill white -stroke none -gravity center -annotate +0+0 'よみこみちゅう…'

# ---- the typing round's hit and miss pictures (one per glyph, 24x24) ----
pic "$out/cg/fx/good.png" -size 24x24 xc:none -fill '#80ffb0c0' -draw 'circle 12,12 12,2'
pic "$out/cg/fx/bad.png" -size 24x24 xc:none -stroke '#ff4040' -strokewidth 4 \
  -draw 'line 4,4 20,20' -draw 'line 20,4 4,20'

# ---- music and sound effects (Ogg Vorbis and WAV, 22050 Hz mono) ----
sx() { sox -R "$@"; }
notes() { # dst tempo-seconds note...
  local dst="$1" len="$2"; shift 2
  local parts=() i=0
  for n in "$@"; do
    i=$((i + 1))
    sx -n -r 22050 -c 1 "$tmp/n$i.wav" synth "$len" pluck "$n" synth "$len" sine mix "$n" \
      fade 0.01 "$len" 0.08 vol 0.5
    parts+=("$tmp/n$i.wav")
  done
  sx "${parts[@]}" -C 2 "$dst"
}
notes "$out/sound/bgm/title.ogg" 0.4 C4 E4 G4 C5 B4 G4 E4 G4 A4 F4 A4 C5 B4 G4 D4 G4
notes "$out/sound/bgm/story.ogg" 0.5 E4 G4 A4 G4 E4 D4 C4 D4 E4 G4 A4 C5 A4 G4 E4 D4
notes "$out/sound/bgm/typing.ogg" 0.25 A3 C4 E4 A4 G3 B3 D4 G4 F3 A3 C4 F4 E3 G3 B3 E4
sx -n -r 22050 -c 1 -b 16 "$out/sound/se/click.wav" synth 0.06 sine 1200 fade 0 0.06 0.04 vol 0.6
sx -n -r 22050 -c 1 -b 16 "$out/sound/se/hit.wav" synth 0.08 square 1760 fade 0 0.08 0.06 vol 0.3
sx -n -r 22050 -c 1 -b 16 "$out/sound/se/miss.wav" synth 0.2 sawtooth 180 fade 0 0.2 0.1 vol 0.4
sx -n -r 22050 -c 1 -b 16 "$out/sound/se/chime.wav" synth 0.8 pluck E5 synth 0.8 sine mix B5 \
  fade 0 0.8 0.6 vol 0.6
sx -n -r 22050 -c 1 -b 16 "$out/sound/se/door.wav" synth 0.35 brownnoise lowpass 600 \
  fade 0.02 0.35 0.2 vol 0.8

# ---- voices: espeak-ng's Japanese voice, one file per voiced line ----
voice() { # name pitch speed text
  espeak-ng -v ja -p "$2" -s "$3" -w "$tmp/$1.wav" "$4"
  sx "$tmp/$1.wav" -r 22050 -c 1 "$out/voice/$1.ogg"
}
voice aoi01 70 150 'おはよう、れん。きょうは、タイピングのしけんだよ。'
voice ren01 30 150 'えっ、きょうだったの。ぜんぜん、れんしゅうしてない。'
voice aoi02 70 150 'だいじょうぶ。いっしょに、れんしゅうしよう。がっこうまで、あるきながらね、れんくん。'
voice ren02 30 150 'よし、やってみる。'
voice aoi03 70 150 'すごい。ちゃんと、うてたね。'
# aoi04 is the voice of a miss in a round; every other file goes with one line of the story.
voice aoi04 70 150 'おしい。もういちど、がんばろう。'
voice aoi05 70 150 'だめだよ、しけんは、きょうなんだから。'
voice aoi06 70 150 'おしい。つぎは、ミスなしでいこう。'
voice aoi07 70 150 'ボムでとばしたね。つぎは、さいごまで、うってみよう。'
voice ren03 30 150 'ありがとう、あおい。またあした。'

# ---- the opening film (320x240, 3 s, MPEG-1 with an MPEG audio track) ----
# A star that hops across the picture, a bar that grows under it and the title that fades in,
# over a rising chime of four notes. Moving parts are overlays, whose positions are worked out
# anew for every frame from the time t.
ffmpeg -v error -y -f lavfi -i "color=c=0x101848:s=320x240:r=25:d=3" \
  -f lavfi -i "color=c=0xf0c040:s=32x32:r=25:d=3" \
  -f lavfi -i "color=c=0xa0b0ff:s=320x8:r=25:d=3" \
  -f lavfi -i "aevalsrc=exprs='0.4*sin(2*PI*t*523.25*pow(1.25992\\,floor(t*4/3)))*exp(-2.5*mod(t\\,0.75))':s=44100:d=3" \
  -filter_complex "[0][1]overlay=x='16+t*88':y='150-60*abs(sin(t*PI*1.5))'[a];[a][2]overlay=x='-320+t*107':y=200[b];[b]drawtext=fontfile=$font:text='Tessaloom':fontcolor=white:fontsize=36:x=(w-text_w)/2:y=30:alpha='min(1,t/1.5)'[v]" \
  -map "[v]" -map 3:a -c:v mpeg1video -q:v 6 -c:a mp2 -b:a 128k -bitexact -f mpeg "$out/movie/opening.mpg"
