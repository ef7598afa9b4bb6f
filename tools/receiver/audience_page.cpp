#include "tools/receiver/audience_page.h"

namespace quillmere::receiver {

std::string_view audience_page() {
    return R"html(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillmere</title>
<style>
  body { margin: 0; background: #111; color: #ddd; font-family: sans-serif; }
  main { max-width: 1300px; margin: 0 auto; padding: 12px; }
  #latest { width: 100%; aspect-ratio: 1270 / 760; background: #000; object-fit: contain; }
  #status { margin: 6px 0 16px; color: #999; }
  #earlier { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 8px; }
  #earlier a { color: #999; font-size: 12px; text-decoration: none; }
  #earlier img { width: 100%; display: block; }
</style>
</head>
<body>
<main>
  <img id="latest" alt="">
  <div id="status">等待画面...</div>
  <div id="earlier"></div>
</main>
<script>
  let shown = null;
  function tile(shot) {
    const link = document.createElement('a');
    link.href = shot.url;
    link.target = '_blank';
    const img = document.createElement('img');
    img.src = shot.url;
    img.loading = 'lazy';
    link.append(img, shot.name);
    return link;
  }
  async function refresh() {
    try {
      const reply = await fetch('shots.json', { cache: 'no-store' });
      const shots = (await reply.json()).shots;
      document.getElementById('status').textContent =
          shots.length === 0 ? '等待画面...' : shots[0].name;
      if (shots.length === 0 || shots[0].name === shown) return;
      shown = shots[0].name;
      document.getElementById('latest').src = shots[0].url;
      document.getElementById('earlier').replaceChildren(...shots.slice(1).map(tile));
    } catch (error) {
      document.getElementById('status').textContent = '连接中断，正在重试...';
    }
  }
  refresh();
  setInterval(refresh, 1500);
</script>
</body>
</html>
)html";
}

std::string_view page_icon() {
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<rect x="4" y="10" width="56" height="40" rx="4" fill="#1f6feb"/>
<rect x="10" y="16" width="44" height="28" fill="#f5f5f5"/>
<rect x="26" y="50" width="12" height="6" fill="#1f6feb"/>
<rect x="18" y="56" width="28" height="4" rx="2" fill="#1f6feb"/>
</svg>
)svg";
}

}  // namespace quillmere::receiver
