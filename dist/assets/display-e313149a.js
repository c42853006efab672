// The display page of a screen's window ("/display/run/{id}"): plays the screen's playlist and
// reports each new content on air. It runs without a session, like the routes it reads.
(function () {
  var prefix = "/display/run/";
  if (location.pathname.indexOf(prefix) !== 0) return;
  var screenId = decodeURIComponent(location.pathname.slice(prefix.length));
  var base = "/api/displays/" + encodeURIComponent(screenId);

  var POLL_MS = 6000;
  var MIN_SECONDS = 2;
  var SIZES = { petit: "32px", moyen: "56px", grand: "84px" };
  var ALIGN = { gauche: "left", centre: "center", droite: "right" };
  var FONTS = {
    system: "",
    serif: "Georgia, 'Times New Roman', serif",
    mono: "'Courier New', ui-monospace, monospace",
    display: "'Trebuchet MS', Impact, sans-serif"
  };
  var ENTRIES = {
    fondu: "zel-display-fade",
    slide_gauche: "zel-display-slide-left",
    slide_droite: "zel-display-slide-right",
    zoom: "zel-display-zoom"
  };
  var FITS = { cover: "cover", contain: "contain", remplir: "fill" };

  var style = document.createElement("style");
  style.textContent =
    "html,body{margin:0;height:100%;overflow:hidden;background:#000;color:#fff;font-family:system-ui,sans-serif}" +
    ".zel-display{position:fixed;inset:0;display:flex;flex-direction:column;justify-content:center;" +
    "align-items:center;box-sizing:border-box;padding:4vh 4vw;background-size:cover;background-position:center}" +
    ".zel-display img,.zel-display video{width:100%;height:100%}" +
    ".zel-display-idle{font-size:48px;opacity:.7}" +
    ".zel-display-ticker{width:100%;overflow:hidden;white-space:nowrap}" +
    ".zel-display-ticker span{display:inline-block;padding-left:100%;animation:zel-ticker 18s linear infinite}" +
    ".zel-display-fade{animation:zel-fade .6s ease-out}" +
    ".zel-display-slide-left{animation:zel-slide-left .6s ease-out}" +
    ".zel-display-slide-right{animation:zel-slide-right .6s ease-out}" +
    ".zel-display-zoom{animation:zel-zoom .6s ease-out}" +
    "@keyframes zel-ticker{from{transform:translateX(0)}to{transform:translateX(-100%)}}" +
    "@keyframes zel-fade{from{opacity:0}to{opacity:1}}" +
    "@keyframes zel-slide-left{from{transform:translateX(100%)}to{transform:none}}" +
    "@keyframes zel-slide-right{from{transform:translateX(-100%)}to{transform:none}}" +
    "@keyframes zel-zoom{from{transform:scale(.8);opacity:0}to{transform:none;opacity:1}}";
  document.head.appendChild(style);
  document.body.innerHTML = "";
  var stage = document.createElement("div");
  document.body.appendChild(stage);

  var playback = null;
  var index = -1;
  var shownId = null;
  var timer = null;
  var waiting = false;  // the current item's time is up while the screen is paused
  var turn = 0;  // counts the items put on air: a late event of an item gone is ignored
  var restaurantName = "";

  function el(tag, text, css) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = text;
    if (css) for (var k in css) node.style[k] = css[k];
    return node;
  }

  function items() {
    return playback && playback.playlist ? playback.playlist.items : [];
  }

  function report(contentId) {
    if (contentId === shownId) return;
    shownId = contentId;
    fetch(base + "/current-content", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ content_id: contentId })
    }).catch(function () {});
  }

  function colours(node, c) {
    node.style.color = c.text_color;
    node.style.background = c.text_background;
    if (FONTS[c.text_font]) node.style.fontFamily = FONTS[c.text_font];
  }

  function media(c, onEnd) {
    var node;
    if (c.type === "video") {
      node = document.createElement("video");
      node.muted = true;
      node.autoplay = true;
      node.addEventListener("ended", onEnd);
      node.addEventListener("error", onEnd);
    } else {
      node = document.createElement("img");
      node.alt = c.title;
    }
    node.src = "/" + String(c.media_path || "").replace(/^\/+/, "");
    node.style.objectFit = FITS[c.fit_mode] || "cover";
    return node;
  }

  function frenchDate(now) {
    return now.toLocaleDateString("fr-FR", { weekday: "long", day: "numeric", month: "long", year: "numeric" });
  }

  function clock(frame, c) {
    frame.appendChild(el("div", c.text_title, { fontSize: "48px" }));
    var time = el("div", "", { fontSize: "160px", fontWeight: "bold" });
    var date = el("div", "", { fontSize: "40px" });
    frame.appendChild(time);
    frame.appendChild(date);
    function tick() {
      if (!time.isConnected) return clearInterval(every);
      var now = new Date();
      time.textContent = now.toLocaleTimeString("fr-FR");
      date.textContent = frenchDate(now);
    }
    var every = setInterval(tick, 1000);
    tick();
  }

  function ticker(frame, c) {
    frame.appendChild(el("div", c.text_title, { fontSize: SIZES[c.text_size] || SIZES.moyen }));
    var band = el("div", null, { fontSize: "48px" });
    band.className = "zel-display-ticker";
    band.appendChild(el("span", c.text_message || c.text_title));
    frame.appendChild(band);
  }

  function standard(frame, c) {
    frame.style.textAlign = ALIGN[c.text_align] || "center";
    frame.style.alignItems = { left: "flex-start", center: "center", right: "flex-end" }[frame.style.textAlign];
    if (c.text_background_image) {
      frame.style.backgroundImage = "url('/" + String(c.text_background_image).replace(/^\/+/, "") + "')";
    }
    frame.appendChild(el("div", c.text_title, { fontSize: SIZES[c.text_size] || SIZES.moyen, fontWeight: "bold" }));
    if (c.text_subtitle) frame.appendChild(el("div", c.text_subtitle, { fontSize: "36px" }));
    if (c.text_message) frame.appendChild(el("div", c.text_message, { fontSize: "28px" }));
    if (c.text_price) frame.appendChild(el("div", c.text_price, { fontSize: "48px", fontWeight: "bold" }));
  }

  function qr(frame, c) {
    var code = qrcode(0, "M");
    code.addData(c.qr_target_url || "");
    code.make();
    var image = document.createElement("img");
    image.src = code.createDataURL(8, 4);
    image.alt = c.text_title || "";
    image.style.width = "320px";
    image.style.height = "auto";
    frame.appendChild(image);
    if (c.text_title) frame.appendChild(el("div", c.text_title, { fontSize: "40px", marginTop: "24px" }));
  }

  function price(value) {
    return Number(value).toLocaleString("fr-FR");
  }

  function dailyMenu(frame) {
    frame.appendChild(el("div", "Menu du jour", { fontSize: "64px", fontWeight: "bold" }));
    fetch("/api/menu/daily")
      .then(function (r) { return r.json(); })
      .then(function (dishes) {
        dishes.forEach(function (d) {
          var shown = d.special_price !== null && d.special_price !== undefined ? d.special_price : d.price;
          frame.appendChild(el("div", d.name + " - " + price(shown), { fontSize: "40px" }));
        });
      })
      .catch(function () {});
  }

  function readyOrders(frame) {
    frame.appendChild(el("div", "Commandes pretes", { fontSize: "64px", fontWeight: "bold" }));
    fetch("/api/tv/kitchen")
      .then(function (r) { return r.json(); })
      .then(function (orders) {
        orders.filter(function (o) { return o.status === "ready"; }).forEach(function (o) {
          var where = o.table_number ? "Table " + o.table_number : "Comptoir";
          frame.appendChild(el("div", o.order_number + " - " + where, { fontSize: "48px" }));
        });
      })
      .catch(function () {});
  }

  function render(c, onEnd) {
    var frame = el("div");
    frame.className = "zel-display";
    if (ENTRIES[c.animation_type]) frame.className += " " + ENTRIES[c.animation_type];
    if (c.type === "image" || c.type === "video") {
      frame.style.padding = "0";
      frame.appendChild(media(c, onEnd));
    } else {
      colours(frame, c);
      if (c.type === "qr_code") qr(frame, c);
      else if (c.type === "menu_du_jour") dailyMenu(frame);
      else if (c.type === "commandes_pretes") readyOrders(frame);
      else if (c.text_variant === "horloge") clock(frame, c);
      else if (c.text_variant === "bandeau") ticker(frame, c);
      else standard(frame, c);
    }
    stage.replaceChildren(frame);
  }

  // The last name read stays when the settings cannot be read.
  function readRestaurantName() {
    return fetch("/api/settings/public")
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (settings) {
        var name = settings && settings.restaurant ? settings.restaurant.name : null;
        restaurantName = typeof name === "string" ? name : "";
      })
      .catch(function () {});
  }

  // Nothing to play: the restaurant's name when one is set, else the screen's label.
  function idle() {
    clearTimeout(timer);
    index = -1;
    var text = restaurantName.trim() ? restaurantName : playback ? playback.screen.label : "";
    var frame = el("div", null);
    frame.className = "zel-display";
    frame.appendChild(el("div", text, null)).className = "zel-display-idle";
    stage.replaceChildren(frame);
    report(null);
  }

  // The item's time is up: the next one, unless the screen is paused (then held until resumed).
  function advance() {
    if (playback && playback.screen.paused === 1) {
      waiting = true;
      return;
    }
    waiting = false;
    var list = items();
    if (list.length === 0) return idle();
    var next = index + 1;
    if (next >= list.length) {
      if (!playback.playlist.loop_mode) return;  // stays on the last item
      next = 0;
    }
    show(next);
  }

  function show(i) {
    var list = items();
    index = i;
    var c = list[i].content;
    clearTimeout(timer);
    var mine = ++turn;
    var started = Date.now();
    function end() {
      if (mine !== turn) return;
      turn++;  // a video may report both its end and an error
      advance();
    }
    // A video ends by itself, but stays on air the minimum like any item, also when it fails to
    // load: a looping playlist of one missing file must not reload it without pause.
    function videoEnded() {
      if (mine !== turn) return;
      clearTimeout(timer);
      timer = setTimeout(end, Math.max(0, started + MIN_SECONDS * 1000 - Date.now()));
    }
    render(c, videoEnded);
    report(c.id);
    if (c.type !== "video") timer = setTimeout(end, Math.max(MIN_SECONDS, c.duration_seconds) * 1000);
  }

  function poll() {
    fetch(base + "/playback")
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (reply) {
        var before = items();
        playback = reply;
        var list = items();
        if (list.length === 0) return readRestaurantName().then(idle);
        var current = before[index];
        var still = current ? list.findIndex(function (item) { return item.id === current.id; }) : -1;
        if (still >= 0) index = still;
        if (index < 0 || still < 0) return show(0);
        if (waiting && playback.screen.paused !== 1) advance();
      })
      .catch(function () {});
  }

  poll();
  setInterval(poll, POLL_MS);
})();
